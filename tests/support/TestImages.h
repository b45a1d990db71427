#pragma once

#include <QByteArray>
#include <QImage>

namespace testsupport {

// The picture encoded as HEIC with libheif's HEVC encoder; empty when there is none.
[[nodiscard]] QByteArray heicOf(const QImage& source);

// A HEIC file whose primary image is a grid of one tile (`tile`, encoded with libheif) on a
// canvas of `width` × `height`, while the grid's own size property claims the tile's size.
// Empty when libheif has no HEVC encoder.
[[nodiscard]] QByteArray heicGridOf(const QImage& tile, quint32 width, quint32 height);

// A small, well-formed PNG whose header claims `width` × `height` pixels.
[[nodiscard]] QByteArray pngClaimingSize(quint32 width, quint32 height);

// The picture in `format` ("PNG", "JPEG").
[[nodiscard]] QByteArray encoded(const QImage& image, const char* format, int quality = 92);

}  // namespace testsupport
