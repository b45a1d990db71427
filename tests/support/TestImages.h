#pragma once

#include <QByteArray>
#include <QImage>

namespace testsupport {

// The picture encoded as HEIC with libheif's HEVC encoder; empty when there is none.
[[nodiscard]] QByteArray heicOf(const QImage& source);

// A small, well-formed PNG whose header claims `width` × `height` pixels.
[[nodiscard]] QByteArray pngClaimingSize(quint32 width, quint32 height);

// The picture in `format` ("PNG", "JPEG").
[[nodiscard]] QByteArray encoded(const QImage& image, const char* format, int quality = 92);

}  // namespace testsupport
