#pragma once

#include <QByteArray>
#include <QString>

namespace service {

// A multipart/form-data body written line by line with CRLF ends.
class MultipartForm {
public:
    // "<prefix><new upper-case UUID>"
    explicit MultipartForm(const QString& boundaryPrefix);

    [[nodiscard]] const QByteArray& boundary() const { return m_boundary; }
    // "multipart/form-data; boundary=<boundary>"
    [[nodiscard]] QByteArray contentType() const;

    void appendField(const QString& name, const QString& value);
    // The file part's delimiter, headers and blank line; its bytes follow.
    void appendFileHeader(const QString& name, const QString& filename, const QString& mimeType);
    // The file's bytes with the CRLF that ends them.
    void appendFileContent(const QByteArray& bytes);
    // Adds the closing delimiter and hands the body over.
    [[nodiscard]] QByteArray finish();

    // Part names and file names as browsers write them: '"' as %22, CR as %0D, LF as %0A,
    // so a file name can neither end the header early nor start a field of its own.
    [[nodiscard]] static QByteArray escapedParameter(const QString& value);

private:
    void appendLine(const QByteArray& line);

    QByteArray m_boundary;
    QByteArray m_body;
};

}  // namespace service
