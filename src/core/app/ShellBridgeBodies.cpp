// The bridge's parsing of what a page sends, apart from the bridge itself: plain functions
// of the message bodies.
#include "app/ShellBridge.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>

bool ShellMessageHandler::isAcceptablePath(const QString& path) {
    if (path.startsWith(QLatin1String("//"))) return false;
    // "https://elsewhere", "javascript:…": anything with a scheme leaves the service's paths.
    const qsizetype colon = path.indexOf(QLatin1Char(':'));
    if (colon < 0) return true;
    const qsizetype end = path.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    return end >= 0 && end < colon;
}

QImage ImageTextHandler::decodeImage(const QString& dataUrl) {
    const qsizetype comma = dataUrl.indexOf(QLatin1Char(','));
    if (comma < 0) return {};
    // Strict Base64: white space or line breaks make the image unreadable.
    auto decoded = QByteArray::fromBase64Encoding(dataUrl.mid(comma + 1).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return {};
    QBuffer buffer(&decoded.decoded);
    QImageReader reader(&buffer);
    // The size comes from the header: a huge picture is refused before it is decoded, and the
    // process's allocation limit (set once at start-up) stops a header that lies about it.
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > maximumPixels) return {};
    QImage image = reader.read();
    if (qint64(image.width()) * image.height() > maximumPixels) return {};
    return image;
}
