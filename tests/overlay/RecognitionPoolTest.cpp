// The recogniser's pool of engines with engines of the test's own, whose starts wait for the
// test: which engines a check reads on, how its page is cut, and what a start holds up.
#include "platform/PooledRecognizer.h"
#include "platform/TextBands.h"

#include "Wait.h"

#include <gtest/gtest.h>

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Starts beyond the first `free` ones wait until the test opens the gate.
class GatedEngines {
public:
    explicit GatedEngines(int free) : m_free(free) {}

    platform::BandReaderStart starter() {
        return [this]() -> std::unique_ptr<platform::BandReader> {
            std::unique_lock lock(m_mutex);
            const int id = m_made + m_waiting;
            if (id >= m_free) {
                m_events.push_back(Event::gatedStart);
                ++m_waiting;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_open; });
                --m_waiting;
            }
            ++m_made;
            return std::make_unique<Reader>(*this, id);
        };
    }

    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Engines keep their first bands while held.
    void holdFirstBands(bool hold) {
        std::lock_guard lock(m_mutex);
        m_holding = hold;
        m_changed.notify_all();
    }
    enum class Event { gatedStart, band };
    [[nodiscard]] std::vector<Event> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    [[nodiscard]] int waitingAtTheGate() {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    void expectReaders(int count) {
        std::lock_guard lock(m_mutex);
        m_readersExpected = count;
    }
    [[nodiscard]] int enginesReading() {
        std::lock_guard lock(m_mutex);
        return int(m_reads.size());
    }
    // The engines that read a band since the last call, and how many bands they read.
    std::pair<std::set<int>, int> takeReads() {
        std::lock_guard lock(m_mutex);
        std::set<int> engines;
        for (const auto& [engine, bands] : m_reads) engines.insert(engine);
        int bands = 0;
        for (const auto& read : m_reads) bands += read.second;
        m_reads.clear();
        return {engines, bands};
    }

private:
    class Reader final : public platform::BandReader {
    public:
        Reader(GatedEngines& engines, int id) : m_engines(engines), m_id(id) {}
        std::vector<platform::BandLine> read(const QImage&, const platform::TextBand& band) override {
            {
                // Each engine's first band waits until as many engines as the test expects read
                // side by side, so one quick engine cannot read the whole page alone.
                std::unique_lock lock(m_engines.m_mutex);
                if (++m_engines.m_reads[m_id] == 1) {
                    m_engines.m_changed.notify_all();
                    m_engines.m_changed.wait_for(lock, std::chrono::seconds(30), [this] {
                        return int(m_engines.m_reads.size()) >= m_engines.m_readersExpected &&
                               !m_engines.m_holding;
                    });
                }
                m_engines.m_events.push_back(Event::band);
            }
            return {{QString::number(band.top), QRect(0, 0, band.width, band.height)}};
        }

    private:
        GatedEngines& m_engines;
        const int m_id;
    };

    const int m_free;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_holding = false;
    std::vector<Event> m_events;
    int m_made = 0;
    int m_waiting = 0;
    int m_readersExpected = 1;
    std::map<int, int> m_reads;
};

// Opens the gate when the test ends, however it ends, so the pool's starts can finish.
struct OpenAtTheEnd {
    GatedEngines& engines;
    ~OpenAtTheEnd() { engines.open(); }
};

// Sixty rows of glyph-like strokes with blank rows between: many places to cut.
QImage pageOfLines() {
    QImage page(640, 60 * 24, QImage::Format_Grayscale8);
    page.fill(255);
    for (int row = 0; row < 60; ++row) {
        for (int y = row * 24 + 6; y < row * 24 + 18; ++y) {
            uchar* line = page.scanLine(y);
            for (int x = 20; x < 620; x += 3) line[x] = 0;
        }
    }
    return page;
}

// The bands with text the page is cut into for this many engines.
size_t bandsWithTextFor(const QImage& page, int engines) {
    size_t count = 0;
    for (const platform::TextBand& band : platform::splitIntoTextBands(page, platform::recognitionBandsFor(engines)))
        count += band.width > 0 ? 1 : 0;
    return count;
}

// Reads the page on another thread; none when the read is not done within the (generous) time.
std::optional<size_t> linesReadBy(platform::TextRecognizer& recognizer, const QImage& page) {
    QFuture<size_t> reading = QtConcurrent::run([&recognizer, page] { return recognizer.recognize(page).size(); });
    if (!testsupport::waitUntil([&] { return reading.isFinished(); }, 30000)) return std::nullopt;
    return reading.result();
}

// A pool of eight whose first four engines start at once and are warm when a test begins;
// the others wait at the gate until the test opens it (at the latest when it ends).
class RecognitionPool : public ::testing::Test {
protected:
    void SetUp() override {
        recognizer->prepare();
        ASSERT_TRUE(testsupport::waitUntil([&] { return recognizer->warmEngineCount() == 4; }));
    }

    GatedEngines engines{4};
    const std::unique_ptr<platform::TextRecognizer> recognizer = platform::makePooledRecognizer(8, engines.starter());
    const OpenAtTheEnd opener{engines};
    const QImage page = pageOfLines();
};

TEST_F(RecognitionPool, AFirstCheckReadsOnTheEnginesWarmAndCutsThePageForThem) {
    EXPECT_EQ(recognizer->engineLimit(), 8);

    ASSERT_NE(bandsWithTextFor(page, 4), bandsWithTextFor(page, 8));
    engines.expectReaders(4);
    const std::optional<size_t> lines = linesReadBy(*recognizer, page);
    ASSERT_TRUE(lines);
    const auto [readers, bands] = engines.takeReads();
    EXPECT_EQ(readers, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(size_t(bands), bandsWithTextFor(page, 4));
    EXPECT_EQ(*lines, size_t(bands));
}

TEST_F(RecognitionPool, EnginesStillStartingHoldUpNoCheck) {
    engines.expectReaders(4);
    ASSERT_TRUE(linesReadBy(*recognizer, page));
    (void)engines.takeReads();

    // The first check started the other four, and their starts are stuck.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return engines.waitingAtTheGate() >= 1 && recognizer->engineCount() == 8; }));
    EXPECT_EQ(recognizer->warmEngineCount(), 4);
    const std::optional<size_t> lines = linesReadBy(*recognizer, page);
    ASSERT_TRUE(lines) << "the check waited for engines still starting";
    EXPECT_EQ(engines.waitingAtTheGate(), 4);
    const auto [readers, bands] = engines.takeReads();
    EXPECT_EQ(readers.size(), 4U);
    EXPECT_EQ(size_t(bands), bandsWithTextFor(page, 4));

    // Once they are warm, a check reads on all eight, its page cut for eight.
    engines.open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return recognizer->warmEngineCount() == 8; }));
    engines.expectReaders(8);
    ASSERT_TRUE(linesReadBy(*recognizer, page));
    const auto [allReaders, allBands] = engines.takeReads();
    EXPECT_EQ(allReaders.size(), 8U);
    EXPECT_EQ(size_t(allBands), bandsWithTextFor(page, 8));
}

TEST_F(RecognitionPool, TheMissingEnginesStartOnlyOnceTheCheckHasReadItsPage) {
    engines.expectReaders(4);
    engines.holdFirstBands(true);
    QFuture<size_t> reading = QtConcurrent::run([this] { return recognizer->recognize(page).size(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return engines.enginesReading() == 4; }));
    engines.holdFirstBands(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reading.isFinished(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return engines.waitingAtTheGate() == 4; }));

    const std::vector<GatedEngines::Event> events = engines.events();
    const auto firstStart = std::find(events.begin(), events.end(), GatedEngines::Event::gatedStart);
    ASSERT_NE(firstStart, events.end());
    EXPECT_EQ(std::count(firstStart, events.end(), GatedEngines::Event::band), 0)
        << "an engine started while the page was being read";
    EXPECT_EQ(size_t(std::count(events.begin(), events.end(), GatedEngines::Event::band)),
              bandsWithTextFor(page, 4));
}

// Engines still starting when a check begins, from the start or a check before it: they join
// it once warm, though its page was cut for those warm when it began.
TEST(RecognitionPoolStarting, EnginesWarmedUpDuringACheckJoinIt) {
    GatedEngines engines{2};
    const std::unique_ptr<platform::TextRecognizer> recognizer = platform::makePooledRecognizer(4, engines.starter());
    const OpenAtTheEnd opener{engines};
    const QImage page = pageOfLines();
    recognizer->prepare();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return recognizer->warmEngineCount() == 2 && engines.waitingAtTheGate() == 2; }));

    engines.expectReaders(4);
    QFuture<size_t> reading = QtConcurrent::run([&] { return recognizer->recognize(page).size(); });
    // The two warm engines hold their first bands until the others join.
    ASSERT_TRUE(testsupport::waitUntil([&] { return engines.enginesReading() == 2; }));
    engines.open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return reading.isFinished(); }));
    const auto [readers, bands] = engines.takeReads();
    EXPECT_EQ(readers.size(), 4U);
    EXPECT_EQ(size_t(bands), bandsWithTextFor(page, 2));
    EXPECT_EQ(reading.result(), size_t(bands));
}

}  // namespace
