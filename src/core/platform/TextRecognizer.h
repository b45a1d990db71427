#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

namespace platform {

// One recognised line of text with its box, normalised to 0…1 with the origin at the
// lower-left corner of the image.
struct RecognizedLine {
    QString text;
    QRectF box;
};

class TextRecognitionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// On-device text recognition. recognize() blocks and may be called from any thread but the
// main one, several at once.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // The lines in the recogniser's own order; throws TextRecognitionError.
    [[nodiscard]] virtual std::vector<RecognizedLine> recognize(const QImage& image) = 0;
    // Starts the engines in the background so the first recognition does not pay for it.
    virtual void prepare() {}
};

// Tesseract (LSTM, English) on a pool of warm engines.
[[nodiscard]] std::unique_ptr<TextRecognizer> makeTesseractRecognizer();

}  // namespace platform
