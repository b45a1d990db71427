#pragma once

#include <QImage>
#include <QString>

namespace common {

// The one way the app reads a picture the user chose: any format Qt's readers know, the
// orientation from its EXIF data applied, and HEIC/HEIF through libheif. Pictures whose
// decoded size would pass the limit are refused instead of eating the memory.
class ImageLoader {
public:
    // Decoded pixels, at most this many megabytes (a 48-megapixel photo in 32 bits is 192).
    static constexpr int allocationLimitMegabytes = 256;

    // A null image when the file cannot be read, is no picture or is too large.
    [[nodiscard]] static QImage load(const QString& path);
};

}  // namespace common
