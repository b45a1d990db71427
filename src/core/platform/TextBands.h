#pragma once

#include <QImage>

#include <vector>

namespace platform {

// Horizontal bands of an 8-bit grayscale page, cut only through rows without text, so that
// each band holds whole lines and the bands can be recognised side by side.
struct TextBand {
    int top = 0;     // first row
    int height = 0;  // rows
    int left = 0;    // first column with text, less a margin
    int width = 0;   // columns from there to the last with text, plus a margin; 0 without text
    int weight = 0;  // glyph edges inside: about how much there is to read
};

// At most `maxBands` bands covering every row, with about the same amount of text each, then
// each band split into its blocks of text side by side (a page, a panel beside it), each block
// narrowed to the columns that hold its text. A band without text stays whole with width 0.
// A page without a blank row to cut at stays one band.
[[nodiscard]] std::vector<TextBand> splitIntoTextBands(const QImage& gray, int maxBands);

// 8-bit grayscale of any image, as it looks (light and dark regions are left as they are).
[[nodiscard]] QImage grayForRecognition(const QImage& image);

// Inverts the parts of an 8-bit grayscale band whose own background is dark, so that every
// part reads dark on light: a white page in a dark frame keeps its page, light text on a dark
// panel turns dark. The background is decided per block of columns, each from its own pixels.
void invertDarkBackgrounds(QImage& band);

}  // namespace platform
