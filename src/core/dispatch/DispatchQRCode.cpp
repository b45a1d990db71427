/*
 * Encodes the text as a QR code, draws it at the largest whole-pixel scale that fits the requested
 * side, and centres it on a white square.
 */
#include "dispatch/DispatchQRCode.h"

#include "platform/QrCode.h"

#include <QPainter>

namespace DispatchQRCode {

QImage image(const QString& text, int side) {
    const platform::QrCode code = platform::QrCode::encode(text.toUtf8());
    if (code.isEmpty()) return {};
    constexpr int quietZone = 4;
    const int modules = code.size() + 2 * quietZone;
    // Rounds down: 33 modules plus margins make 41, so a side of 210 gives 5 pixels per module.
    const int scale = side / modules;
    if (scale < 1) return {};
    const QImage crisp = code.toImage(scale, quietZone);
    // The leftover pixels widen the quiet zone evenly, never the modules.
    QImage square(side, side, QImage::Format_RGB32);
    square.fill(Qt::white);
    QPainter painter(&square);
    painter.drawImage((side - crisp.width()) / 2, (side - crisp.height()) / 2, crisp);
    return square;
}

}  // namespace DispatchQRCode
