/*
 * Turns bytes into a square grid of modules with libqrencode and paints that grid into an image; a
 * failed encode() yields an empty code, which toImage() turns into a null image.
 */
#include "platform/QrCode.h"

#include <qrencode.h>

#include <memory>

namespace platform {

QrCode QrCode::encode(const QByteArray& text) {
    QrCode code;
    if (text.isEmpty()) {
        return code;
    }
    // Version 0 lets the library pick the smallest symbol that fits. Its result must be released
    // with QRcode_free, hence the custom deleter.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> encoded(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!encoded || encoded->width <= 0) {
        return code;
    }
    code.m_size = encoded->width;
    code.m_modules.resize(static_cast<size_t>(code.m_size) * static_cast<size_t>(code.m_size));
    for (size_t i = 0; i < code.m_modules.size(); ++i) {
        // The lowest bit of each byte is the module's colour; the others describe its role.
        code.m_modules[i] = (encoded->data[i] & 1) != 0;
    }
    return code;
}

QImage QrCode::toImage(int scale, int quietZone, QColor dark, QColor light) const {
    if (isEmpty() || scale <= 0 || quietZone < 0) {
        return {};
    }
    // The quiet zone counts on both sides: 21 modules, a zone of 4 and scale 3 give (21 + 8) * 3 =
    // 87 pixels.
    const int side = (m_size + 2 * quietZone) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    // Covers the quiet zone and the light modules, so the loop paints only dark ones.
    image.fill(light);
    const QRgb darkPixel = dark.rgb();
    for (int y = 0; y < m_size; ++y) {
        for (int x = 0; x < m_size; ++x) {
            if (!isDark(x, y)) {
                continue;
            }
            const int left = (x + quietZone) * scale;
            const int top = (y + quietZone) * scale;
            for (int row = top; row < top + scale; ++row) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
                std::fill(line + left, line + left + scale, darkPixel);
            }
        }
    }
    return image;
}

}  // namespace platform
