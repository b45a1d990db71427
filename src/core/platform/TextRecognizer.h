#pragma once

#include "common/PageFacingError.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// One recognised line of text with its box, normalised to 0…1 with the origin at the
// lower-left corner of the image.
struct RecognizedLine {
    QString text;
    QRectF box;
};

// Its messages are written for the student.
class TextRecognitionError : public common::PageFacingError {
public:
    explicit TextRecognitionError(std::string message) : m_message(std::move(message)) {}
    explicit TextRecognitionError(const char* message) : m_message(message) {}
    [[nodiscard]] QString pageText() const override { return QString::fromStdString(m_message); }
    [[nodiscard]] const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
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
    // Engines beyond `keep` go once no recognition has run for `after`; the next recognition
    // starts them again. Tests shorten the time.
    virtual void setIdleRelease(std::chrono::milliseconds after, int keep) {
        (void)after;
        (void)keep;
    }
    // The engines started and not let go, warm or at work.
    [[nodiscard]] virtual int engineCount() const { return 0; }
    // Of those, the engines ready to read: idle or at work, not still starting.
    [[nodiscard]] virtual int warmEngineCount() const { return 0; }
    // The engines it starts at most.
    [[nodiscard]] virtual int engineLimit() const { return 0; }
};

// The engines for a check on this many usable cores: one per core, within bounds.
[[nodiscard]] int recognitionEnginesFor(int usableCores);

// Tesseract (LSTM, English) on a pool of warm engines: `engines` of them at most, or one per
// core this process may use (recognitionEnginesFor) when 0.
[[nodiscard]] std::unique_ptr<TextRecognizer> makeTesseractRecognizer(int engines = 0);

}  // namespace platform
