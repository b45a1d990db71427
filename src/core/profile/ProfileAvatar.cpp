/*
 * Converts a profile photo in both directions: a picture file is cropped, scaled and encoded into
 * data URL text, and such text is decoded back into an image. Failure shows as an empty result, so
 * callers test for a null image or nullopt.
 */
#include "profile/ProfileAvatar.h"

#include "common/ImageLoader.h"

#include <QBuffer>
#include <QPainter>

QImage profileAvatarImage(const std::optional<QString>& value) {
    if (!value) return {};
    const qsizetype comma = value->indexOf(u',');
    // Without this check the -1 of a missing comma would make mid(0) decode the whole text.
    if (comma < 0) return {};
    const auto decoded = QByteArray::fromBase64Encoding(value->mid(comma + 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return {};
    QImage image;
    if (!image.loadFromData(decoded.decoded)) return {};
    return image;
}

QRect profileAvatarSourceSquare(QSize size) {
    const int side = qMin(size.width(), size.height());
    // A 400 × 300 picture gives side 300 at x 50, y 0.
    return QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side);
}

std::optional<QString> profileAvatarDataURL(const QString& path) {
    const QImage source = common::ImageLoader::load(path);
    if (source.isNull() || source.width() <= 0 || source.height() <= 0) return std::nullopt;
    QImage square(256, 256, QImage::Format_RGB32);
    // JPEG has no transparency: a transparent picture sits on white, as it would on a page.
    square.fill(Qt::white);
    {
        // The block ends the painter before the image is saved, as painting must be finished by
        // then.
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, 256, 256), source, profileAvatarSourceSquare(source.size()));
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!square.save(&buffer, "JPEG", 72) || jpeg.isEmpty()) return std::nullopt;
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
}
