#include "common/ImageLoader.h"

#include <QFile>
#include <QImageReader>

#include <libheif/heif.h>

#include <memory>

namespace common {

namespace {

// libheif applies the file's rotation and mirroring while decoding.
QImage loadHeif(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = file.peek(12);
    if (head.size() < 12 || heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()),
                                                static_cast<int>(head.size())) == heif_filetype_no) {
        return {};
    }
    file.close();

    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        &heif_context_free);
    if (!context) return {};
    const QByteArray localPath = QFile::encodeName(path);
    if (heif_context_read_from_file(context.get(), localPath.constData(), nullptr).code != heif_error_Ok) {
        return {};
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) return {};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        rawHandle, &heif_image_handle_release);
    const qint64 width = heif_image_handle_get_width(handle.get());
    const qint64 height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 ||
        width * height * 4 > qint64(ImageLoader::allocationLimitMegabytes) * 1024 * 1024) {
        return {};
    }
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
            .code != heif_error_Ok) {
        return {};
    }
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, &heif_image_release);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int decodedWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || decodedWidth <= 0 || decodedHeight <= 0) return {};
    // Copy out: the pixels belong to the libheif image released below.
    return QImage(pixels, decodedWidth, decodedHeight, stride, QImage::Format_RGBA8888).copy();
}

}  // namespace

QImage ImageLoader::load(const QString& path) {
    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(allocationLimitMegabytes);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    QImageReader::setAllocationLimit(previousLimit);
    if (!image.isNull()) return image;
    return loadHeif(path);
}

}  // namespace common
