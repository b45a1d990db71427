#include "platform/PooledRecognizer.h"
#include "platform/TextBands.h"
#include "platform/TextRecognizer.h"

#include <QThread>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// Screens are read at their own scale; Tesseract's default guess (70 dpi) is too low for them.
constexpr int screenDpi = 96;
// Blank rows of background repeated around each band, so no line touches the band's edge.
constexpr int bandMargin = 8;
// Words further apart than this many line heights belong to different columns.
constexpr int columnGapInLines = 3;

// One Tesseract engine (LSTM, English), started and warm. Engines share nothing but the
// dictionaries' cache, which guards itself, and the process-wide parameters, which only the
// first start writes: engines may start and end while others read.
class TesseractReader final : public BandReader {
public:
    TesseractReader() {
        // debug_file is process-wide, read by every engine that reports anything: written
        // once, before any engine exists that could be reading it.
        static std::once_flag quiet;
        std::call_once(quiet, [this] { m_engine.SetVariable("debug_file", "/dev/null"); });
        if (m_engine.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
            throw TextRecognitionError(
                "The text recogniser could not start (is tesseract-ocr-eng installed?).");
        }
        // A band is cut at blank rows and holds nothing but lines of text: the page layout
        // analysis (columns, tables, pictures) found nothing there and cost ~7% of the time.
        // Columns side by side are split apart again in linesOf().
        m_engine.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        // We invert dark backgrounds ourselves, block by block; trying every doubtful line
        // inverted doubles its cost.
        m_engine.SetVariable("tessedit_do_invert", "0");
        warmUp(m_engine);
    }
    ~TesseractReader() override { m_engine.End(); }
    TesseractReader(const TesseractReader&) = delete;
    TesseractReader& operator=(const TesseractReader&) = delete;

    std::vector<BandLine> read(const QImage& gray, const TextBand& band) override {
        // The band with a margin of its own edge rows above and below.
        QImage padded(band.width, band.height + 2 * bandMargin, QImage::Format_Grayscale8);
        for (int y = 0; y < padded.height(); ++y) {
            const int source = std::clamp(band.top + y - bandMargin, band.top, band.top + band.height - 1);
            std::memcpy(padded.scanLine(y), gray.constScanLine(source) + band.left, size_t(band.width));
        }
        invertDarkBackgrounds(padded);

        m_engine.SetImage(padded.constBits(), padded.width(), padded.height(), 1, int(padded.bytesPerLine()));
        m_engine.SetSourceResolution(screenDpi);
        const bool read = m_engine.Recognize(nullptr) == 0;
        std::vector<BandLine> lines;
        if (read) lines = linesOf(m_engine);
        m_engine.Clear();
        if (!read) throw TextRecognitionError("Text recognition failed.");
        return lines;
    }

private:
    // An engine's first recognition loads what its later ones reuse; a few glyph-like strokes
    // make it pay that before the first check.
    static void warmUp(tesseract::TessBaseAPI& engine) {
        QImage strokes(160, 48, QImage::Format_Grayscale8);
        strokes.fill(255);
        for (int y = 14; y < 34; ++y) {
            uchar* line = strokes.scanLine(y);
            for (int x = 16; x < 144; x += 9) line[x] = line[x + 1] = 0;
        }
        engine.SetImage(strokes.constBits(), strokes.width(), strokes.height(), 1,
                        int(strokes.bytesPerLine()));
        engine.SetSourceResolution(screenDpi);
        engine.Recognize(nullptr);
    }

    // Tesseract's lines, split where a gap wider than a few line heights separates the words.
    // A band holds too little of the page for the layout analysis to see columns, so a side
    // panel's entry and the document's line beside it would otherwise come out as one line.
    static std::vector<BandLine> linesOf(tesseract::TessBaseAPI& engine) {
        std::vector<BandLine> lines;
        std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
        if (!it) return lines;
        QStringList words;
        QRect box;
        int lineHeight = 0;
        const auto flush = [&] {
            if (!words.isEmpty()) lines.push_back({words.join(u' '), box.translated(0, -bandMargin)});
            words.clear();
            box = QRect();
        };
        do {
            if (it->Empty(tesseract::RIL_WORD)) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                flush();
                if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                    lineHeight = bottom - top;
            }
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            if (!text || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
            const QString word = QString::fromUtf8(text.get()).trimmed();
            if (word.isEmpty()) continue;
            if (!words.isEmpty() && left - box.right() > columnGapInLines * lineHeight) flush();
            words.append(word);
            box = box.united(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
        } while (it->Next(tesseract::RIL_WORD));
        flush();
        return lines;
    }

    tesseract::TessBaseAPI m_engine;
};

// Cores a check may run on: those this process may use, not all the machine has.
int usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
    return std::max(1, QThread::idealThreadCount());
}

}  // namespace

int recognitionEnginesFor(int usableCores) {
    // The bands of a window of text are many: every core gains time, up to this many, past
    // which a check gains little and each engine holds ≈9 MiB.
    constexpr int mostEngines = 8;
    return std::clamp(usableCores, 1, mostEngines);
}

std::unique_ptr<TextRecognizer> makeTesseractRecognizer(int engines) {
    return makePooledRecognizer(engines > 0 ? engines : recognitionEnginesFor(usableCores()),
                                [] { return std::make_unique<TesseractReader>(); });
}

}  // namespace platform
