#include "common/ImageLoader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <libheif/heif.h>

#include <memory>

namespace {

// A 40 × 20 picture, red on the left half and blue on the right.
QImage halves() {
    QImage image(40, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) image.setPixel(x, y, x < 20 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

bool near(QColor c, int r, int g, int b) {
    return std::abs(c.red() - r) < 60 && std::abs(c.green() - g) < 60 && std::abs(c.blue() - b) < 60;
}

// A JPEG whose EXIF orientation (6) says: turn it a quarter clockwise to show it.
QByteArray jpegTurnedByExif(const QImage& image) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    const QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray("MM\0*\0\0\0\x08", 8) +
                            QByteArray("\0\x01", 2) + QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) +
                            QByteArray(4, '\0');
    const int length = int(exif.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(exif);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray heicOf(const QImage& source) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        &heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code !=
        heif_error_Ok)
        return {};
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    heif_image_create(source.width(), source.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, source.width(), source.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const QRgb p = source.pixel(x, y);
            uint8_t* out = plane + y * stride + x * 3;
            out[0] = uint8_t(qRed(p));
            out[1] = uint8_t(qGreen(p));
            out[2] = uint8_t(qBlue(p));
        }
    heif_context_encode_image(context.get(), image, encoder, nullptr, nullptr);
    heif_encoder_release(encoder);
    heif_image_release(image);
    QByteArray bytes;
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* userdata) {
                           static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data),
                                                                      qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    heif_context_write(context.get(), &writer, &bytes);
    return bytes;
}

// PNG's chunk checksum, so the edited header still reads as well-formed.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

class ImageLoading : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    QTemporaryDir m_dir;
};

TEST_F(ImageLoading, AppliesTheExifOrientation) {
    const QImage turned =
        common::ImageLoader::load(write(QStringLiteral("turned.jpg"), jpegTurnedByExif(halves())));
    ASSERT_EQ(turned.size(), QSize(20, 40));
    EXPECT_TRUE(near(turned.pixelColor(10, 5), 255, 0, 0));  // the left half is on top now
    EXPECT_TRUE(near(turned.pixelColor(10, 35), 0, 0, 255));
}

TEST_F(ImageLoading, ReadsHeicThroughLibheif) {
    const QByteArray heic = heicOf(halves());
    ASSERT_FALSE(heic.isEmpty()) << "libheif has an HEVC encoder on Debian";
    // The extension says nothing: the content decides.
    const QImage image = common::ImageLoader::load(write(QStringLiteral("photo.dat"), heic));
    ASSERT_EQ(image.size(), QSize(40, 20));
    EXPECT_TRUE(near(image.pixelColor(5, 10), 255, 0, 0));
    EXPECT_TRUE(near(image.pixelColor(35, 10), 0, 0, 255));
}

TEST_F(ImageLoading, RefusesWhatIsNoPictureOrTooLarge) {
    EXPECT_TRUE(common::ImageLoader::load(write(QStringLiteral("x.png"), "hello")).isNull());
    EXPECT_TRUE(common::ImageLoader::load(m_dir.filePath(QStringLiteral("missing.jpg"))).isNull());
    // A PNG header that claims 60000 × 60000 pixels: refused before any allocation.
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    png[16] = 0, png[17] = 0, png[18] = char(0xEA), png[19] = char(0x60);
    png[20] = 0, png[21] = 0, png[22] = char(0xEA), png[23] = char(0x60);
    const quint32 crc = crc32(png.mid(12, 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    EXPECT_TRUE(common::ImageLoader::load(write(QStringLiteral("huge.png"), png)).isNull());
}

}  // namespace
