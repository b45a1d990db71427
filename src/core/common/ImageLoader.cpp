#include "common/ImageLoader.h"

#include "common/HeifBoxes.h"
#include "common/HelperProcess.h"

#include <QFile>
#include <QImageReader>
#include <QStringList>

#include <libheif/heif.h>

#include <climits>
#include <memory>
#include <utility>

namespace common {

namespace {

using Failure = ImageLoader::Failure;
using Loaded = ImageLoader::Loaded;

Loaded failed(Failure failure) {
    return Loaded{QImage(), failure};
}

// libheif runs in the helper (OrvantaImageDecoder), under its own address-space and time
// limits: a file that makes libheif assert or allocate without bound ends the helper, never the
// app. This runs on a worker thread, and the pixels come back through the pipe, read straight
// into the image.
Loaded decodeInHelper(const QByteArray& data) {
    // The helper stops itself after 60 s of processor time; this is the net for one that hangs.
    HelperProcess helper(HelperProcess::besideApp(QStringLiteral("OrvantaImageDecoder")), {},
                         std::chrono::seconds(180));
    if (!helper.start(data)) return failed(Failure::undecodable);

    char header[12];
    if (!helper.read(header, sizeof header)) {
        const bool tooLarge = helper.exitCode() == 3;
        return failed(tooLarge ? Failure::tooLarge : Failure::undecodable);
    }
    const auto number = [&](int at) {
        quint32 value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | quint8(header[at + i]);
        return value;
    };
    const quint32 width = number(4);
    const quint32 height = number(8);
    if (QByteArray(header, 4) != "ORVP" || width == 0 || height == 0 || width > quint32(INT_MAX / 4) ||
        height > quint32(INT_MAX)) {
        return failed(Failure::undecodable);
    }
    // The size is checked before a pixel is allocated or copied.
    if (ImageLoader::exceedsLimit(width, height)) return failed(Failure::tooLarge);
    QImage image(int(width), int(height), QImage::Format_RGBA8888);
    if (image.isNull()) return failed(Failure::tooLarge);
    const qint64 row = qint64(width) * 4;
    for (int y = 0; y < image.height(); ++y) {
        if (!helper.read(reinterpret_cast<char*>(image.scanLine(y)), row))
            return failed(Failure::undecodable);
    }
    if (helper.exitCode() != 0) return failed(Failure::undecodable);
    return Loaded{std::move(image), std::nullopt};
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
    // The file is read once, for the size check and for the helper; a photo's file is far
    // smaller than its pixels.
    if (file.size() > qint64(ImageLoader::allocationLimitMegabytes) * 1024 * 1024) return failed(Failure::tooLarge);
    const QByteArray data = file.readAll();
    file.close();
    // Refused here, the helper need not start; it checks again itself.
    const std::optional<QSize> declared = ImageLoader::heifDeclaredSize(data);
    if (!declared) return failed(Failure::undecodable);
    if (ImageLoader::exceedsLimit(declared->width(), declared->height())) return failed(Failure::tooLarge);
    return decodeInHelper(data);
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
    // Once each: the file dialog matches names in any case.
    for (const QString& suffix : suffixes) patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("Images (%1)").arg(patterns.join(u' '));
}

bool ImageLoader::exceedsLimit(qint64 width, qint64 height) {
    if (width <= 0 || height <= 0) return false;
    return exceedsImageAllocationLimit(quint64(width), quint64(height));
}

void ImageLoader::installAllocationLimit() {
    QImageReader::setAllocationLimit(allocationLimitMegabytes);
}

std::optional<QSize> ImageLoader::heifDeclaredSize(const QByteArray& file) {
    const auto largest =
        heifLargestImage(reinterpret_cast<const std::uint8_t*>(file.constData()), size_t(file.size()));
    if (!largest) return std::nullopt;
    const auto clamp = [](std::uint64_t value) {
        return int(std::min<std::uint64_t>(value, quint64(INT_MAX)));
    };
    return QSize(clamp(largest->width), clamp(largest->height));
}

ImageLoader::Loaded ImageLoader::read(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return loadHeif(path);
    // The header's size decides before anything is allocated; the process's allocation limit
    // (installAllocationLimit) stops a header that lies about it.
    const QSize size = reader.size();
    if (size.isValid() && exceedsLimit(size.width(), size.height())) return failed(Failure::tooLarge);
    QImage image = reader.read();
    if (image.isNull()) return failed(Failure::undecodable);
    return Loaded{std::move(image), std::nullopt};
}

QImage ImageLoader::load(const QString& path) {
    return read(path).image;
}

}  // namespace common
