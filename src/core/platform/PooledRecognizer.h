#pragma once

#include "platform/TextBands.h"
#include "platform/TextRecognizer.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

// A line read from one band, in the band's own pixels with the origin at its top-left corner.
struct BandLine {
    QString text;
    QRect box;
};

// One started recognition engine. It reads one band at a time: a pool gives each engine to one
// thread at a time.
class BandReader {
public:
    virtual ~BandReader() = default;
    // The lines of `band` of the 8-bit gray page; throws TextRecognitionError.
    [[nodiscard]] virtual std::vector<BandLine> read(const QImage& gray, const TextBand& band) = 0;
};

// Starts one engine, ready to read; blocks while it starts and throws TextRecognitionError when
// it cannot. Called from several threads at once.
using BandReaderStart = std::function<std::unique_ptr<BandReader>()>;

// The bands a page is cut into for this many engines: many more than engines, so that small
// bands keep every engine busy to the end.
[[nodiscard]] int recognitionBandsFor(int engines);

// A recogniser on a pool of at most `engines` warm engines made by `start`. A check reads its
// page on the engines warm when it begins, cut into bands for them; engines still starting
// never hold it up and join it once warm, and the missing ones start in the background once
// its page is read.
[[nodiscard]] std::unique_ptr<TextRecognizer> makePooledRecognizer(int engines, BandReaderStart start);

}  // namespace platform
