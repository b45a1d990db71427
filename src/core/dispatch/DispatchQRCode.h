#pragma once

#include <QImage>
#include <QString>

// The pairing link as a QR code image.
namespace DispatchQRCode {

// A square image `side` pixels wide (210 unless asked otherwise): whole pixels per module, so the
// code stays sharp, with at least the standard quiet zone of four modules; a null image when the
// text cannot be encoded or does not fit.
[[nodiscard]] QImage image(const QString& text, int side = 210);

}  // namespace DispatchQRCode
