#include "common/ImageLoader.h"

#include <QFile>
#include <QImageReader>
#include <QStringList>

#include <libheif/heif.h>

#include <memory>

namespace common {

namespace {

using Failure = ImageLoader::Failure;
using Loaded = ImageLoader::Loaded;

Loaded failed(Failure failure) {
    return Loaded{QImage(), failure};
}

// libheif applies the file's rotation and mirroring while decoding.
Loaded loadHeif(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return failed(Failure::unreadable);
    const QByteArray head = file.peek(12);
    if (head.size() < 12 || heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()),
                                                static_cast<int>(head.size())) == heif_filetype_no) {
        return failed(Failure::unreadable);
    }
    file.close();

    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        &heif_context_free);
    if (!context) return failed(Failure::undecodable);
    const QByteArray localPath = QFile::encodeName(path);
    if (heif_context_read_from_file(context.get(), localPath.constData(), nullptr).code != heif_error_Ok) {
        return failed(Failure::undecodable);
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
        return failed(Failure::undecodable);
    }
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        rawHandle, &heif_image_handle_release);
    const qint64 width = heif_image_handle_get_width(handle.get());
    const qint64 height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0) return failed(Failure::undecodable);
    if (ImageLoader::exceedsLimit(width, height)) return failed(Failure::tooLarge);
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
            .code != heif_error_Ok) {
        return failed(Failure::undecodable);
    }
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, &heif_image_release);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int decodedWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || decodedWidth <= 0 || decodedHeight <= 0) return failed(Failure::undecodable);
    // Copy out: the pixels belong to the libheif image released below.
    QImage copy = QImage(pixels, decodedWidth, decodedHeight, stride, QImage::Format_RGBA8888).copy();
    if (copy.isNull()) return failed(Failure::undecodable);
    return Loaded{std::move(copy), std::nullopt};
}

}  // namespace

QString ImageLoader::nameFilter() {
    QStringList suffixes{QStringLiteral("heic"), QStringLiteral("heif")};
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        suffixes.append(QString::fromLatin1(format).toLower());
    }
    suffixes.removeDuplicates();
    suffixes.sort();
    QStringList patterns;
    for (const QString& suffix : suffixes) {
        patterns << QStringLiteral("*.") + suffix << QStringLiteral("*.") + suffix.toUpper();
    }
    return QStringLiteral("Images (%1)").arg(patterns.join(u' '));
}

bool ImageLoader::exceedsLimit(qint64 width, qint64 height) {
    return width * height * 4 > qint64(allocationLimitMegabytes) * 1024 * 1024;
}

ImageLoader::Loaded ImageLoader::read(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return loadHeif(path);
    // The header's size decides before anything is allocated; Qt's own limit below stops a
    // header that lies about it.
    const QSize size = reader.size();
    if (size.isValid() && exceedsLimit(size.width(), size.height())) return failed(Failure::tooLarge);
    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(allocationLimitMegabytes);
    QImage image = reader.read();
    QImageReader::setAllocationLimit(previousLimit);
    if (image.isNull()) return failed(Failure::undecodable);
    return Loaded{std::move(image), std::nullopt};
}

QImage ImageLoader::load(const QString& path) {
    return read(path).image;
}

}  // namespace common
