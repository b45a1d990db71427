#pragma once

#include "overlay/DocumentBody.h"
#include "platform/TextRecognizer.h"

#include <QImage>
#include <QString>

#include <qcorotask.h>

#include <optional>
#include <vector>

// On-device text recognition: the only text source of a feedback check, of camera feedback
// and of the web page's image-text bridge.
class OCR {
public:
    OCR() = delete;

    // The recognised lines from the top of the image to the bottom, joined by "\n"; "" for an
    // image without text. Recognition runs on a worker thread. Throws
    // platform::TextRecognitionError when the recogniser fails.
    [[nodiscard]] static QCoro::Task<QString> recognizeText(
        QImage image, std::optional<DocumentBody::Region> region = std::nullopt);

    // As recognizeText without a region, but a block of lines beside another block (a comments
    // panel, a sidebar, an outline) comes out whole, before or after it, never interleaved with
    // it line by line. For the feedback check, which looks for the longest run of prose.
    [[nodiscard]] static QCoro::Task<QString> recognizeTextByColumn(QImage image);

    // The ordering behind recognizeTextByColumn: lines grouped into blocks of lines that share
    // columns and follow each other closely; blocks from the top (then the left), each block's
    // lines from its top.
    [[nodiscard]] static QString joinLinesByColumn(std::vector<platform::RecognizedLine> lines);

    // The ordering and filtering behind recognizeText: lines whose box centre lies inside the
    // region (bounds included), sorted stably by vertical centre from the top, joined by "\n".
    [[nodiscard]] static QString joinLines(std::vector<platform::RecognizedLine> lines,
                                           const std::optional<DocumentBody::Region>& region);
};
