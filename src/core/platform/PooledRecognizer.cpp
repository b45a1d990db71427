#include "platform/PooledRecognizer.h"

#include <QThreadPool>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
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

// Engines warmed at the start: each holds ≈10 MiB, and the app's memory soon after its start
// stays where it was with four; the others start once the first check's page is read.
constexpr int enginesWarmAtStart = 4;
// Engines kept warm through a long idle spell, so the first check after it is still quick.
constexpr int enginesKeptWhenIdle = 3;
constexpr std::chrono::minutes idleReleaseAfter{3};

// Engines are expensive to start (≈60 ms, ≈9 MiB each for Tesseract): they are started once and
// go back to the pool warm. No lock is held while one starts, so a start never holds up a
// check on the engines already warm.
class EnginePool {
public:
    EnginePool(int size, BandReaderStart start) : m_size(std::max(1, size)), m_start(std::move(start)) {}

    // Every engine warm and idle now, at least one: when none is, the next one to be given back
    // or to finish starting, or one started here when none is started at all.
    std::vector<std::unique_ptr<BandReader>> takeWarm() {
        {
            std::unique_lock lock(m_mutex);
            m_returned.wait(lock, [this] { return !m_idle.empty() || m_started == 0; });
            if (!m_idle.empty()) return std::exchange(m_idle, {});
            ++m_started;
            ++m_starting;
        }
        std::vector<std::unique_ptr<BandReader>> engines;
        engines.push_back(startCounted());
        return engines;
    }

    // A new engine while the pool has room for one; none when it is full.
    std::unique_ptr<BandReader> startOne() {
        {
            std::lock_guard lock(m_mutex);
            if (m_started >= m_size) return nullptr;
            ++m_started;
            ++m_starting;
        }
        return startCounted();
    }

    void give(std::unique_ptr<BandReader> engine) {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(engine));
        m_returned.notify_all();
    }

    // Ends idle engines until `keep` are left; whether any went.
    bool releaseIdle(int keep) {
        std::vector<std::unique_ptr<BandReader>> going;
        {
            std::lock_guard lock(m_mutex);
            while (!m_idle.empty() && m_started > keep) {
                going.push_back(std::move(m_idle.back()));
                m_idle.pop_back();
                --m_started;
            }
        }
        if (going.empty()) return false;
        going.clear();
        // What the engines held goes back to the system, not only to the allocator.
        returnFreeMemoryToSystem();
        return true;
    }

    [[nodiscard]] int size() const { return m_size; }
    [[nodiscard]] int started() const {
        std::lock_guard lock(m_mutex);
        return m_started;
    }
    [[nodiscard]] int warm() const {
        std::lock_guard lock(m_mutex);
        return m_started - m_starting;
    }

private:
    // Starts the engine already counted; uncounts it when it cannot start.
    std::unique_ptr<BandReader> startCounted() {
        std::unique_ptr<BandReader> engine;
        try {
            engine = m_start();
        } catch (...) {
            std::lock_guard lock(m_mutex);
            --m_started;
            --m_starting;
            m_returned.notify_all();
            throw;
        }
        std::lock_guard lock(m_mutex);
        --m_starting;
        return engine;
    }

    const int m_size;
    const BandReaderStart m_start;
    int m_started = 0;   // warm, at work or starting
    int m_starting = 0;  // of those, still starting
    mutable std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<BandReader>> m_idle;
};

// One page being read: its bands, and the engines reading them, each taking the next band
// left until none is.
struct PageRead {
    QImage gray;
    std::vector<TextBand> bands;
    std::vector<size_t> order;  // bands with text, the longest first
    std::vector<std::vector<BandLine>> results;
    std::atomic<size_t> next = 0;

    std::mutex mutex;
    std::condition_variable finished;
    int readers = 0;
    std::optional<QString> error;

    // Counts in one more reader while bands are left for it; whether it was.
    bool enlist() {
        std::lock_guard lock(mutex);
        if (next.load() >= order.size()) return false;
        ++readers;
        return true;
    }
    void readWith(BandReader& engine) {
        for (size_t k = next++; k < order.size(); k = next++) {
            try {
                results[order[k]] = engine.read(gray, bands[order[k]]);
            } catch (const TextRecognitionError& e) {
                std::lock_guard lock(mutex);
                error = QString::fromUtf8(e.what());
            } catch (const std::exception&) {
                // The others go on, and this engine goes back to the pool all the same.
                std::lock_guard lock(mutex);
                error = QStringLiteral("Text recognition failed.");
            }
        }
    }
    void retire() {
        std::lock_guard lock(mutex);
        if (--readers == 0) finished.notify_all();
    }
    void waitUntilRead() {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return readers == 0; });
    }
};

class PooledRecognizer final : public TextRecognizer {
public:
    using Clock = std::chrono::steady_clock;

    PooledRecognizer(int engines, BandReaderStart start) : m_engines(engines, std::move(start)) {
        // One thread per engine; starts have threads of their own, so a check never queues
        // behind one.
        m_readers.setMaxThreadCount(m_engines.size());
        m_starters.setMaxThreadCount(m_engines.size());
        m_reaper = std::thread([this] { releaseWhenIdle(); });
    }
    ~PooledRecognizer() override {
        {
            std::lock_guard lock(m_idleMutex);
            m_stopping = true;
        }
        m_idleWake.notify_all();
        m_reaper.join();
        m_starters.waitForDone();
        m_readers.waitForDone();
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
    int warmEngineCount() const override { return m_engines.warm(); }
    int engineLimit() const override { return m_engines.size(); }

    std::vector<RecognizedLine> recognize(const QImage& image) override {
        used();
        std::vector<RecognizedLine> lines;
        try {
            lines = read(image);
        } catch (...) {
            startMissingEngines();
            throw;
        }
        startMissingEngines();
        return lines;
    }

private:
    // Those let go in an idle spell, or not started since the start, start once a page is read,
    // not while it is: loading them beside its engines (memory, the allocator's locks) slowed
    // the read more than they gained by joining it late. Engines still starting from before
    // join a page once warm.
    void startMissingEngines() {
        startEngines(m_engines.size());
        used();
    }

    // Starts engines in the background until `count` are started.
    void startEngines(int count) {
        used();
        const int missing = count - m_engines.started();
        for (int i = 0; i < missing; ++i) {
            m_starters.start([this] {
                try {
                    std::unique_ptr<BandReader> engine = m_engines.startOne();
                    if (!engine) return;
                    joinOrGive(std::move(engine));
                    // Loading a model leaves its scratch memory free in this thread's arena;
                    // the app would otherwise keep it for good. Not while a page is read: the
                    // trim holds the allocator and hands back pages the reading needs again.
                    bool trimNow = false;
                    {
                        std::lock_guard lock(m_pagesMutex);
                        trimNow = m_pages.empty();
                        m_trimPending = !trimNow;
                    }
                    if (trimNow) returnFreeMemoryToSystem();
                    // The idle spell starts once the engines are warm.
                    used();
                } catch (const TextRecognitionError&) {
                    // Reported by the first recognition.
                }
            });
        }
    }

    // A new engine reads the page being read, if bands are left, else waits in the pool.
    void joinOrGive(std::unique_ptr<BandReader> engine) {
        {
            std::lock_guard lock(m_pagesMutex);
            for (const std::shared_ptr<PageRead>& page : m_pages) {
                if (!page->enlist()) continue;
                startReader(page, std::move(engine));
                return;
            }
        }
        m_engines.give(std::move(engine));
    }

    void startReader(const std::shared_ptr<PageRead>& page, std::unique_ptr<BandReader> engine) {
        // The pool takes copyable tasks only.
        m_readers.start([this, page, reader = engine.release()] {
            std::unique_ptr<BandReader> owned(reader);
            page->readWith(*owned);
            m_engines.give(std::move(owned));
            page->retire();
        });
    }

    std::vector<RecognizedLine> read(const QImage& image) {
        auto page = std::make_shared<PageRead>();
        page->gray = grayForRecognition(image);
        const QImage& gray = page->gray;
        if (gray.isNull() || gray.width() < 2 || gray.height() < 2) return {};
        // The page is cut for the engines warm now; those that warm up meanwhile join in.
        std::vector<std::unique_ptr<BandReader>> engines = m_engines.takeWarm();
        page->bands = splitIntoTextBands(gray, recognitionBandsFor(int(engines.size())));
        const std::vector<TextBand>& bands = page->bands;
        // The longest bands first, so that the last to finish are short ones and no engine
        // waits idle behind a long one at the end.
        for (size_t i = 0; i < bands.size(); ++i) {
            if (bands[i].width > 0 && bands[i].height > 0) page->order.push_back(i);
        }
        std::stable_sort(page->order.begin(), page->order.end(),
                         [&](size_t a, size_t b) { return bands[a].weight > bands[b].weight; });
        page->results.resize(bands.size());

        // This thread reads too, counted from the start so the page is not done before it is.
        page->readers = 1;
        {
            std::lock_guard lock(m_pagesMutex);
            m_pages.push_back(page);
            for (size_t i = 1; i < engines.size(); ++i) {
                if (page->enlist()) startReader(page, std::move(engines[i]));
                else m_engines.give(std::move(engines[i]));
            }
        }
        page->readWith(*engines.front());
        m_engines.give(std::move(engines.front()));
        page->retire();
        page->waitUntilRead();
        bool trim = false;
        {
            std::lock_guard lock(m_pagesMutex);
            m_pages.erase(std::find(m_pages.begin(), m_pages.end(), page));
            trim = m_pages.empty() && std::exchange(m_trimPending, false);
        }
        if (trim) m_starters.start([] { returnFreeMemoryToSystem(); });
        if (page->error) throw TextRecognitionError(page->error->toStdString());

        std::vector<RecognizedLine> lines;
        const double width = gray.width();
        const double height = gray.height();
        for (size_t i = 0; i < page->results.size(); ++i) {
            const TextBand& band = bands[i];
            for (const BandLine& line : page->results[i]) {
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
            (void)m_engines.releaseIdle(keep);
            lock.lock();
        }
    }

    EnginePool m_engines;
    // Destroyed before the pool: their tasks hold its engines.
    QThreadPool m_readers;
    QThreadPool m_starters;

    std::mutex m_pagesMutex;
    std::vector<std::shared_ptr<PageRead>> m_pages;  // being read now
    bool m_trimPending = false;

    std::mutex m_idleMutex;
    std::condition_variable m_idleWake;
    Clock::time_point m_lastUse = Clock::now();
    std::chrono::milliseconds m_idleAfter = idleReleaseAfter;
    int m_keep = enginesKeptWhenIdle;
    bool m_idleDone = false;
    bool m_stopping = false;
    std::thread m_reaper;
};

}  // namespace

int recognitionBandsFor(int engines) {
    // Measured faster than fewer, larger bands even on two cores.
    return std::max(16, 3 * engines);
}

std::unique_ptr<TextRecognizer> makePooledRecognizer(int engines, BandReaderStart start) {
    return std::make_unique<PooledRecognizer>(engines, std::move(start));
}

}  // namespace platform
