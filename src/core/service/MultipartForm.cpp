#include "service/MultipartForm.h"

#include <QUuid>

namespace service {

MultipartForm::MultipartForm(const QString& boundaryPrefix)
    : m_boundary(boundaryPrefix.toUtf8() + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper()) {}

QByteArray MultipartForm::contentType() const {
    return "multipart/form-data; boundary=" + m_boundary;
}

void MultipartForm::appendLine(const QByteArray& line) {
    m_body += line;
    m_body += "\r\n";
}

void MultipartForm::appendField(const QString& name, const QString& value) {
    appendLine("--" + m_boundary);
    appendLine("Content-Disposition: form-data; name=\"" + escapedParameter(name) + '"');
    appendLine({});
    appendLine(value.toUtf8());
}

void MultipartForm::appendFileHeader(const QString& name, const QString& filename, const QString& mimeType) {
    appendLine("--" + m_boundary);
    appendLine("Content-Disposition: form-data; name=\"" + escapedParameter(name) + "\"; filename=\"" +
               escapedParameter(filename) + '"');
    appendLine("Content-Type: " + mimeType.toUtf8());
    appendLine({});
}

void MultipartForm::appendFileContent(const QByteArray& bytes) {
    appendLine(bytes);
}

QByteArray MultipartForm::finish() {
    appendLine("--" + m_boundary + "--");
    return std::move(m_body);
}

QByteArray MultipartForm::escapedParameter(const QString& value) {
    QByteArray result = value.toUtf8();
    result.replace('"', "%22");
    result.replace('\r', "%0D");
    result.replace('\n', "%0A");
    return result;
}

}  // namespace service
