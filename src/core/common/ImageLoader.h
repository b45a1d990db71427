#pragma once

#include "common/HeifBoxes.h"

#include <QImage>
#include <QString>

#include <optional>

namespace common {

// The one way the app reads a picture the user chose: any format Qt's readers know, the
// orientation from its EXIF data applied, and HEIC/HEIF through libheif in a helper process of
// its own (OrvantaImageDecoder, beside the app). Pictures whose decoded size would pass the
// limit are refused instead of eating the memory.
class ImageLoader {
public:
    // Decoded pixels, at most this many megabytes (a 48-megapixel photo in 32 bits is 192).
    // Qt's allocation limit is one value for the whole process: it is set to this once, at
    // start-up, and every other reader of the app stays below it.
    static constexpr int allocationLimitMegabytes = imageAllocationLimitMegabytes;
    static void installAllocationLimit();

    enum class Failure {
        unreadable,   // no such file, or no picture format recognises it
        tooLarge,     // a picture, but its decoded pixels would pass the limit
        undecodable,  // a picture whose data cannot be decoded
    };

    struct Loaded {
        QImage image;
        // Set exactly when `image` is null.
        std::optional<Failure> failure;
    };

    // The picture, or why there is none.
    [[nodiscard]] static Loaded read(const QString& path);

    // A null image when the file cannot be read, is no picture or is too large.
    [[nodiscard]] static QImage load(const QString& path);

    // A file-dialog name filter of every picture format read() knows, each once in lower case.
    [[nodiscard]] static QString nameFilter();

    [[nodiscard]] static bool exceedsLimit(qint64 width, qint64 height);
    // The largest picture a HEIF file asks to be decoded into (heifLargestImage), clamped to
    // int. Nothing when the boxes cannot be read or could be read two ways.
    [[nodiscard]] static std::optional<QSize> heifDeclaredSize(const QByteArray& file);
};

}  // namespace common
