#include "platform/TextBands.h"
#include "platform/TextRecognizer.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace platform {

namespace {

// Under AddressSanitizer its own allocator stands in for glibc's, whose trim would then walk
// arenas that were never set up.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool glibcAllocates = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool glibcAllocates = false;
#else
constexpr bool glibcAllocates = true;
#endif
#else
constexpr bool glibcAllocates = true;
#endif

void returnFreeMemoryToSystem() {
    if constexpr (glibcAllocates) malloc_trim(0);
}

}  // namespace

namespace {

// Screens are read at their own scale; Tesseract's default guess (70 dpi) is too low for them.
constexpr int screenDpi = 96;
// Blank rows of background repeated around each band, so no line touches the band's edge.
constexpr int bandMargin = 8;
// Words further apart than this many line heights belong to different columns.
constexpr int columnGapInLines = 3;

struct Line {
    QString text;
    QRect box;  // in band pixels, top-left origin
};

// Many engines may work at once, but an engine starts only while none works. A start waits
// for the work under way, and no new work begins while a start waits, so engines started
// while a page is being read do not wait for the whole page.
class StartLock {
public:
    void lock_shared() {
        std::unique_lock guard(m_mutex);
        m_changed.wait(guard, [this] { return !m_starting && m_startsWaiting == 0; });
        ++m_working;
    }
    void unlock_shared() {
        std::lock_guard guard(m_mutex);
        if (--m_working == 0) m_changed.notify_all();
    }
    void lock() {
        std::unique_lock guard(m_mutex);
        ++m_startsWaiting;
        m_changed.wait(guard, [this] { return !m_starting && m_working == 0; });
        --m_startsWaiting;
        m_starting = true;
    }
    void unlock() {
        std::lock_guard guard(m_mutex);
        m_starting = false;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_working = 0;
    int m_startsWaiting = 0;
    bool m_starting = false;
};

// Engines are expensive to start (≈60 ms, ≈9 MiB) and not thread-safe: each one serves one
// band at a time and goes back to the pool warm. There are never more than one per thread; a
// band that finds none idle while the others are busy or starting waits for one.
class EnginePool {
public:
    explicit EnginePool(int size) : m_size(std::max(1, size)) {}
    ~EnginePool() {
        for (tesseract::TessBaseAPI* engine : m_idle) {
            engine->End();
            delete engine;
        }
    }

    // An idle engine, else a new one while the pool has room for it and `mayStart` allows (or
    // none is left at all), else the next one given back.
    tesseract::TessBaseAPI* take(bool mayStart = true) {
        {
            std::unique_lock lock(m_mutex);
            m_returned.wait(lock, [this, mayStart] {
                return !m_idle.empty() || (m_started < m_size && (mayStart || m_started == 0));
            });
            if (!m_idle.empty()) {
                tesseract::TessBaseAPI* engine = m_idle.back();
                m_idle.pop_back();
                return engine;
            }
            ++m_started;
        }
        return createCounted();
    }

    // A new engine while the pool has room for one; none when it is full.
    tesseract::TessBaseAPI* startOne() {
        {
            std::lock_guard lock(m_mutex);
            if (m_started >= m_size) return nullptr;
            ++m_started;
        }
        return createCounted();
    }

    // Ends idle engines until `keep` are left; whether any went.
    bool releaseIdle(int keep) {
        std::vector<tesseract::TessBaseAPI*> going;
        {
            std::lock_guard lock(m_mutex);
            while (!m_idle.empty() && m_started > keep) {
                going.push_back(m_idle.back());
                m_idle.pop_back();
                --m_started;
            }
        }
        if (going.empty()) return false;
        {
            // Ending an engine touches what the others read, as starting one does.
            std::unique_lock lock(m_startLock);
            for (tesseract::TessBaseAPI* engine : going) {
                engine->End();
                delete engine;
            }
        }
        // What the engines held goes back to the system, not only to the allocator.
        returnFreeMemoryToSystem();
        return true;
    }

    [[nodiscard]] int size() const { return m_size; }
    [[nodiscard]] int started() const {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

    // Held while an engine works; never while taking an engine, which may start one.
    [[nodiscard]] std::shared_lock<StartLock> working() { return std::shared_lock(m_startLock); }

    void give(tesseract::TessBaseAPI* engine) {
        {
            const auto busy = working();
            engine->Clear();
        }
        std::lock_guard lock(m_mutex);
        m_idle.push_back(engine);
        m_returned.notify_one();
    }

private:
    // Starts the engine already counted in m_started; uncounts it when it cannot start.
    tesseract::TessBaseAPI* createCounted() {
        try {
            return create();
        } catch (...) {
            std::lock_guard lock(m_mutex);
            --m_started;
            m_returned.notify_one();
            throw;
        }
    }

    tesseract::TessBaseAPI* create() {
        // Tesseract's start-up writes process-wide parameters (debug_file, the language's
        // config) that running recognitions read: starting an engine while another one reads
        // corrupted the heap. One start at a time, and none while an engine works.
        std::unique_lock lock(m_startLock);
        auto* engine = new tesseract::TessBaseAPI();
        engine->SetVariable("debug_file", "/dev/null");
        if (engine->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
            delete engine;
            throw TextRecognitionError(
                "The text recogniser could not start (is tesseract-ocr-eng installed?).");
        }
        // A band is cut at blank rows and holds nothing but lines of text: the page layout
        // analysis (columns, tables, pictures) found nothing there and cost ~7% of the time.
        // Columns side by side are split apart again in linesOf().
        engine->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        // We invert dark backgrounds ourselves, block by block; trying every doubtful line inverted doubles
        // its cost.
        engine->SetVariable("tessedit_do_invert", "0");
        return engine;
    }

    const int m_size;
    int m_started = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_returned;
    StartLock m_startLock;
    std::vector<tesseract::TessBaseAPI*> m_idle;
};

// Cores a check may run on: those this process may use, not all the machine has.
int usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
    return std::max(1, QThread::idealThreadCount());
}

// Engines warmed at the start: each holds ≈10 MiB, and the app's memory soon after its start
// stays where it was with four; the others start once the first check is done.
constexpr int enginesWarmAtStart = 4;
// Engines kept warm through a long idle spell, so the first check after it is still quick.
constexpr int enginesKeptWhenIdle = 3;
constexpr std::chrono::minutes idleReleaseAfter{3};

class TesseractRecognizer final : public TextRecognizer {
public:
    using Clock = std::chrono::steady_clock;

    explicit TesseractRecognizer(int engines)
        : m_engines(engines > 0 ? engines : recognitionEnginesFor(usableCores())) {
        // A band without an engine would only wait for one.
        m_threads.setMaxThreadCount(m_engines.size());
        m_reaper = std::thread([this] { releaseWhenIdle(); });
    }
    ~TesseractRecognizer() override {
        {
            std::lock_guard lock(m_idleMutex);
            m_stopping = true;
        }
        m_idleWake.notify_all();
        m_reaper.join();
        m_threads.waitForDone();
    }

    void prepare() override { startEngines(std::min(m_engines.size(), enginesWarmAtStart)); }

    void setIdleRelease(std::chrono::milliseconds after, int keep) override {
        {
            std::lock_guard lock(m_idleMutex);
            m_idleAfter = after;
            m_keep = std::max(1, keep);
            m_idleDone = false;
        }
        m_idleWake.notify_all();
    }

    int engineCount() const override { return m_engines.started(); }
    int engineLimit() const override { return m_engines.size(); }

    std::vector<RecognizedLine> recognize(const QImage& image) override {
        used();
        // While fewer than all are warm (at the start, after an idle spell) the check runs on
        // those, not on engines started while it waits; the others start once it is done.
        const bool shrunk = m_shrunk;
        std::vector<RecognizedLine> lines = recognizeWith(image, !shrunk);
        used();
        if (shrunk) startEngines(m_engines.size());
        return lines;
    }

private:
    // Starts engines in the background until `count` are started.
    void startEngines(int count) {
        used();
        m_shrunk = count < m_engines.size();
        const int missing = count - m_engines.started();
        for (int i = 0; i < missing; ++i) {
            m_threads.start([this] {
                try {
                    tesseract::TessBaseAPI* engine = m_engines.startOne();
                    if (!engine) return;
                    {
                        const auto working = m_engines.working();
                        warmUp(*engine);
                    }
                    m_engines.give(engine);
                    // Loading the model leaves its scratch memory free in this thread's arena;
                    // the app would otherwise keep it for good.
                    returnFreeMemoryToSystem();
                    // The idle spell starts once the engines are warm.
                    used();
                } catch (const TextRecognitionError&) {
                    // Reported by the first recognition.
                }
            });
        }
    }

    std::vector<RecognizedLine> recognizeWith(const QImage& image, bool mayStart) {
        const QImage gray = grayForRecognition(image);
        if (gray.isNull() || gray.width() < 2 || gray.height() < 2) return {};
        // Many more bands than threads: small bands keep every engine busy to the end, and
        // measured faster even on two cores.
        const int maxBands = std::max(16, 3 * m_threads.maxThreadCount());
        const std::vector<TextBand> bands = splitIntoTextBands(gray, maxBands);
        // The longest bands first, so that the last to finish are short ones and no engine
        // waits idle behind a long one at the end.
        std::vector<size_t> order(bands.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return bands[a].weight > bands[b].weight; });
        std::vector<TextBand> longestFirst;
        longestFirst.reserve(bands.size());
        for (const size_t i : order) longestFirst.push_back(bands[i]);

        std::mutex errorMutex;
        std::optional<QString> error;
        const std::function<std::vector<Line>(const TextBand&)> recognizeBand =
            [&](const TextBand& band) -> std::vector<Line> {
            try {
                return this->recognizeBand(gray, band, mayStart);
            } catch (const TextRecognitionError& e) {
                std::lock_guard lock(errorMutex);
                error = QString::fromUtf8(e.what());
                return {};
            }
        };
        const QList<std::vector<Line>> read =
            QtConcurrent::blockingMapped<QList<std::vector<Line>>>(&m_threads, longestFirst, recognizeBand);
        if (error) throw TextRecognitionError(error->toStdString());
        std::vector<std::vector<Line>> results(bands.size());
        for (size_t i = 0; i < order.size(); ++i) results[order[i]] = read[qsizetype(i)];

        std::vector<RecognizedLine> lines;
        const double width = gray.width();
        const double height = gray.height();
        for (size_t i = 0; i < results.size(); ++i) {
            const TextBand& band = bands[i];
            for (const Line& line : results[i]) {
                const QRect box = line.box.translated(band.left, band.top);
                lines.push_back(
                    {line.text, QRectF(box.left() / width, 1.0 - (box.top() + box.height()) / height,
                                       box.width() / width, box.height() / height)});
            }
        }
        return lines;
    }

    void used() {
        {
            std::lock_guard lock(m_idleMutex);
            m_lastUse = Clock::now();
            m_idleDone = false;
        }
        m_idleWake.notify_all();
    }

    // Lets the engines beyond those kept go once no recognition ran for a while.
    void releaseWhenIdle() {
        std::unique_lock lock(m_idleMutex);
        while (!m_stopping) {
            if (m_idleDone) {
                m_idleWake.wait(lock);
                continue;
            }
            const Clock::time_point due = m_lastUse + m_idleAfter;
            if (Clock::now() < due) {
                m_idleWake.wait_until(lock, due);
                continue;
            }
            m_idleDone = true;
            const int keep = m_keep;
            lock.unlock();
            // Said before the engines go, so a check that sees them gone runs on those left.
            const bool wasShrunk = m_shrunk.exchange(true);
            if (!m_engines.releaseIdle(keep)) m_shrunk = wasShrunk;
            lock.lock();
        }
    }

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

    std::vector<Line> recognizeBand(const QImage& gray, const TextBand& band, bool mayStart) {
        if (band.width <= 0 || band.height <= 0) return {};
        // The band with a margin of its own edge rows above and below.
        QImage padded(band.width, band.height + 2 * bandMargin, QImage::Format_Grayscale8);
        for (int y = 0; y < padded.height(); ++y) {
            const int source = std::clamp(band.top + y - bandMargin, band.top, band.top + band.height - 1);
            std::memcpy(padded.scanLine(y), gray.constScanLine(source) + band.left, size_t(band.width));
        }
        invertDarkBackgrounds(padded);

        tesseract::TessBaseAPI* engine = m_engines.take(mayStart);
        struct Return {
            EnginePool& pool;
            tesseract::TessBaseAPI* engine;
            ~Return() { pool.give(engine); }
        } giveBack{m_engines, engine};

        const auto working = m_engines.working();
        engine->SetImage(padded.constBits(), padded.width(), padded.height(), 1, int(padded.bytesPerLine()));
        engine->SetSourceResolution(screenDpi);
        if (engine->Recognize(nullptr) != 0) throw TextRecognitionError("Text recognition failed.");

        return linesOf(*engine);
    }

    // Tesseract's lines, split where a gap wider than a few line heights separates the words.
    // A band holds too little of the page for the layout analysis to see columns, so a side
    // panel's entry and the document's line beside it would otherwise come out as one line.
    static std::vector<Line> linesOf(tesseract::TessBaseAPI& engine) {
        std::vector<Line> lines;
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

    QThreadPool m_threads;
    EnginePool m_engines;

    std::mutex m_idleMutex;
    std::condition_variable m_idleWake;
    Clock::time_point m_lastUse = Clock::now();
    std::chrono::milliseconds m_idleAfter = idleReleaseAfter;
    int m_keep = enginesKeptWhenIdle;
    bool m_idleDone = false;
    bool m_stopping = false;
    std::atomic<bool> m_shrunk = false;
    std::thread m_reaper;
};

}  // namespace

int recognitionEnginesFor(int usableCores) {
    // The bands of a window of text are many: every core gains time, up to this many, past
    // which a check gains little and each engine holds ≈9 MiB.
    constexpr int mostEngines = 8;
    return std::clamp(usableCores, 1, mostEngines);
}

std::unique_ptr<TextRecognizer> makeTesseractRecognizer(int engines) {
    return std::make_unique<TesseractRecognizer>(engines);
}

}  // namespace platform
