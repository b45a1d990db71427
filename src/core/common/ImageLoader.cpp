#include "common/ImageLoader.h"

#include <QFile>
#include <QImageReader>
#include <QStringList>

#include <libheif/heif.h>

#include <climits>
#include <map>
#include <memory>
#include <utility>

namespace common {

namespace {

using Failure = ImageLoader::Failure;
using Loaded = ImageLoader::Loaded;

Loaded failed(Failure failure) {
    return Loaded{QImage(), failure};
}

// A bounds-checked view of ISO base media file boxes: every read past the end fails.
class BoxReader {
public:
    BoxReader(const QByteArray& data, qsizetype begin, qsizetype limit)
        : m_data(&data), m_at(begin), m_end(limit) {}

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] bool atEnd() const { return !m_ok || m_at >= m_end; }
    [[nodiscard]] qsizetype position() const { return m_at; }
    [[nodiscard]] qsizetype end() const { return m_end; }
    quint64 number(int bytes) {
        if (bytes < 0 || bytes > 8 || m_end - m_at < bytes) {
            m_ok = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i) value = (value << 8) | quint8((*m_data)[m_at + i]);
        m_at += bytes;
        return value;
    }
    QByteArray fourCC() {
        if (m_end - m_at < 4) {
            m_ok = false;
            return {};
        }
        const QByteArray code = m_data->mid(m_at, 4);
        m_at += 4;
        return code;
    }
    void skip(qint64 bytes) {
        if (bytes < 0 || m_end - m_at < bytes) {
            m_ok = false;
            return;
        }
        m_at += bytes;
    }
    // The next box: its type and the reader of its content; false at the end or on a bad size.
    bool nextBox(QByteArray& type, BoxReader& content) {
        if (atEnd()) return false;
        const qsizetype start = m_at;
        quint64 size = number(4);
        type = fourCC();
        if (size == 1) size = number(8);
        if (!m_ok) return false;
        const qsizetype header = m_at - start;
        const quint64 available = quint64(m_end - start);
        if (size == 0) size = available;
        if (size < quint64(header) || size > available) {
            m_ok = false;
            return false;
        }
        content = BoxReader(*m_data, m_at, start + qsizetype(size));
        m_at = start + qsizetype(size);
        return true;
    }

private:
    const QByteArray* m_data;
    qsizetype m_at;
    qsizetype m_end;
    bool m_ok = true;
};

struct ItemLocation {
    int method = 0;  // 0: in the file, 1: in the idat box
    quint64 offset = 0;
    quint64 length = 0;
};

// The size the grid ('grid') or overlay ('iovl') description in `data` gives its canvas.
std::optional<std::pair<quint64, quint64>> canvasSize(const QByteArray& type, const QByteArray& data) {
    BoxReader reader(data, 0, data.size());
    reader.skip(1);  // version
    const quint64 flags = reader.number(1);
    if (type == "grid") {
        reader.skip(2);  // rows and columns, less one
    } else {
        reader.skip(8);  // four fill values
    }
    const int bytes = (flags & 1) ? 4 : 2;
    const quint64 width = reader.number(bytes);
    const quint64 height = reader.number(bytes);
    if (!reader.ok()) return std::nullopt;
    return std::make_pair(width, height);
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
    // The file is read once, for the size check and for libheif; a photo's file is far smaller
    // than its pixels.
    if (file.size() > qint64(ImageLoader::allocationLimitMegabytes) * 1024 * 1024) return failed(Failure::tooLarge);
    const QByteArray data = file.readAll();
    file.close();
    // What libheif would allocate is decided here, before it parses or decodes anything: the
    // primary image's grid or overlay canvas and every image size the file declares.
    const std::optional<QSize> declared = ImageLoader::heifDeclaredSize(data);
    if (!declared) return failed(Failure::undecodable);
    if (ImageLoader::exceedsLimit(declared->width(), declared->height())) return failed(Failure::tooLarge);

    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        &heif_context_free);
    if (!context) return failed(Failure::undecodable);
    if (heif_context_read_from_memory_without_copy(context.get(), data.constData(), size_t(data.size()), nullptr)
            .code != heif_error_Ok) {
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
    if (width <= 0 || height <= 0) return false;
    // width × height > limit, without overflowing for any width and height.
    const qint64 pixels = qint64(allocationLimitMegabytes) * 1024 * 1024 / 4;
    return width > pixels / height;
}

void ImageLoader::installAllocationLimit() {
    QImageReader::setAllocationLimit(allocationLimitMegabytes);
}

std::optional<QSize> ImageLoader::heifDeclaredSize(const QByteArray& file) {
    BoxReader top(file, 0, file.size());
    QByteArray type;
    BoxReader meta(file, 0, 0);
    bool foundMeta = false;
    BoxReader box(file, 0, 0);
    while (top.nextBox(type, box)) {
        if (type == "meta") {
            meta = box;
            foundMeta = true;
            break;
        }
    }
    if (!foundMeta) return std::nullopt;
    meta.skip(4);  // version and flags

    quint64 primary = 0;
    std::map<quint64, QByteArray> itemTypes;
    std::map<quint64, ItemLocation> locations;
    QByteArray idat;
    quint64 largestArea = 0;
    std::pair<quint64, quint64> largest{0, 0};
    const auto consider = [&](quint64 width, quint64 height) {
        // Compared by area; a dimension past 2^32 is no size a file can give.
        const quint64 area = width > 0xffffffffULL || height > 0xffffffffULL ? ~0ULL : width * height;
        if (area >= largestArea) {
            largestArea = area;
            largest = {width, height};
        }
    };

    BoxReader child(file, 0, 0);
    while (meta.nextBox(type, child)) {
        if (type == "pitm") {
            const quint64 version = child.number(1);
            child.skip(3);
            primary = child.number(version == 0 ? 2 : 4);
        } else if (type == "iinf") {
            const quint64 version = child.number(1);
            child.skip(3);
            child.skip(version == 0 ? 2 : 4);
            BoxReader infe(file, 0, 0);
            while (child.nextBox(type, infe)) {
                if (type != "infe") continue;
                const quint64 infeVersion = infe.number(1);
                infe.skip(3);
                if (infeVersion < 2) continue;
                const quint64 id = infe.number(infeVersion == 2 ? 2 : 4);
                infe.skip(2);  // protection index
                const QByteArray itemType = infe.fourCC();
                if (infe.ok()) itemTypes[id] = itemType;
            }
        } else if (type == "iloc") {
            const quint64 version = child.number(1);
            child.skip(3);
            const quint64 sizes = child.number(1);
            const quint64 moreSizes = child.number(1);
            const int offsetSize = int(sizes >> 4);
            const int lengthSize = int(sizes & 15);
            const int baseOffsetSize = int(moreSizes >> 4);
            const int indexSize = (version == 1 || version == 2) ? int(moreSizes & 15) : 0;
            const quint64 count = child.number(version < 2 ? 2 : 4);
            for (quint64 i = 0; i < count && child.ok(); ++i) {
                ItemLocation location;
                const quint64 id = child.number(version < 2 ? 2 : 4);
                if (version == 1 || version == 2) location.method = int(child.number(2) & 15);
                child.skip(2);  // data reference index
                const quint64 base = child.number(baseOffsetSize);
                const quint64 extents = child.number(2);
                for (quint64 e = 0; e < extents && child.ok(); ++e) {
                    child.skip(indexSize);
                    const quint64 offset = child.number(offsetSize);
                    const quint64 length = child.number(lengthSize);
                    // The canvas description sits at the start of the item's first extent.
                    if (e == 0) {
                        location.offset = base + offset;
                        location.length = length;
                    }
                }
                if (child.ok()) locations[id] = location;
            }
        } else if (type == "idat") {
            idat = file.mid(child.position(), child.end() - child.position());
        } else if (type == "iprp") {
            BoxReader ipco(file, 0, 0);
            while (child.nextBox(type, ipco)) {
                if (type != "ipco") continue;
                BoxReader property(file, 0, 0);
                while (ipco.nextBox(type, property)) {
                    if (type != "ispe") continue;
                    property.skip(4);
                    const quint64 width = property.number(4);
                    const quint64 height = property.number(4);
                    if (property.ok()) consider(width, height);
                }
                if (!ipco.ok()) return std::nullopt;
            }
        }
        if (!child.ok()) return std::nullopt;
    }
    if (!meta.ok()) return std::nullopt;

    // A grid or an overlay is decoded into a canvas of its own size, whatever its size property says.
    const auto primaryType = itemTypes.find(primary);
    if (primaryType != itemTypes.end() && (primaryType->second == "grid" || primaryType->second == "iovl")) {
        const auto location = locations.find(primary);
        if (location == locations.end()) return std::nullopt;
        const ItemLocation& at = location->second;
        const QByteArray& source = at.method == 1 ? idat : file;
        if (at.method > 1 || at.offset > quint64(source.size())) return std::nullopt;
        const QByteArray description = source.mid(qsizetype(at.offset), qsizetype(std::min<quint64>(at.length, 64)));
        const auto canvas = canvasSize(primaryType->second, description);
        if (!canvas) return std::nullopt;
        consider(canvas->first, canvas->second);
    }
    const auto clamp = [](quint64 value) { return int(std::min<quint64>(value, quint64(INT_MAX))); };
    return QSize(clamp(largest.first), clamp(largest.second));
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
