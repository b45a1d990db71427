#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

class QFile;

namespace service {

// A multipart/form-data body that goes out as one stream: part headers and fields from
// memory, each file read from disk while the body is sent (never whole into memory), then the
// closing delimiter. Lines end in CRLF.
class MultipartForm {
public:
    // "<prefix><new upper-case UUID>"
    explicit MultipartForm(const QString& boundaryPrefix);
    ~MultipartForm();
    MultipartForm(MultipartForm&&) noexcept;
    MultipartForm& operator=(MultipartForm&&) noexcept;

    [[nodiscard]] const QByteArray& boundary() const { return m_boundary; }
    // "multipart/form-data; boundary=<boundary>"
    [[nodiscard]] QByteArray contentType() const;

    void appendField(const QString& name, const QString& value);
    // A file part. The file is opened now, so one that cannot be read throws FileReadError
    // before anything is sent; its bytes are read as the body goes out.
    void appendFile(const QString& name, const QString& filename, const QString& mimeType,
                    const QUrl& fileURL);

    // The whole length of the body in bytes so far (with the closing delimiter).
    [[nodiscard]] qint64 contentLength() const;
    // Closes the form and hands over the body as one readable, seekable device of
    // `contentLength()` bytes. A file that shrinks meanwhile makes the device fail, never send
    // a short body.
    [[nodiscard]] std::unique_ptr<QIODevice> finish();

    // Part names and file names as browsers write them: '"' as %22, CR as %0D, LF as %0A,
    // so a file name can neither end the header early nor start a field of its own.
    [[nodiscard]] static QByteArray escapedParameter(const QString& value);

    // One piece of the body: bytes in memory, or `length` bytes of an open file.
    struct Piece {
        QByteArray bytes;
        std::shared_ptr<QFile> file;
        qint64 length = 0;
    };

private:
    void appendLine(const QByteArray& line);
    void flushPending();

    QByteArray m_boundary;
    QByteArray m_pending;
    std::vector<Piece> m_pieces;
};

}  // namespace service
