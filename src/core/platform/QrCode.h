#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <vector>

namespace platform {

// A QR code's modules, row by row; empty when the text cannot be encoded.
class QrCode {
public:
    // Encodes the bytes as they are (8-bit mode), error correction level M.
    [[nodiscard]] static QrCode encode(const QByteArray& text);

    [[nodiscard]] bool isEmpty() const { return m_size == 0; }
    // Modules per side.
    [[nodiscard]] int size() const { return m_size; }
    [[nodiscard]] bool isDark(int x, int y) const { return m_modules[static_cast<size_t>(y * m_size + x)]; }

    // The code as a crisp image: each module `scale`×`scale` pixels, with a light quiet zone of
    // `quietZone` modules all round; a null image when empty.
    [[nodiscard]] QImage toImage(int scale, int quietZone = 4, QColor dark = Qt::black,
                                 QColor light = Qt::white) const;

private:
    int m_size = 0;
    std::vector<bool> m_modules;
};

}  // namespace platform
