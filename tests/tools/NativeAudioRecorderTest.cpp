/*
 * Checks an audio recorder's duration, error and file handling against a fake device and a
 * monotonic clock that moves when a test moves it. The fixture installs both before a test and
 * takes them out afterwards; the test awaits start(), shifts m_now, ends the recording by stop(),
 * discard() or a device failure, and then looks at the recorder and the disk. Recordings are real
 * files in the shared temporary folder, so leftovers from one test could show up in another.
 */
#include "tools/NativeAudioRecorder.h"

#include "common/Clock.h"
#include "common/TemporaryFolder.h"
#include "platform/Services.h"

#include "FakeAudioRecorder.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using testsupport::await;

class AudioRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<testsupport::FakeAudioRecorder>();
        // Taken before the move hands ownership to Services; the pointer is good until TearDown
        // replaces the recorder with null.
        m_fake = fake.get();
        platform::Services::instance().setAudioRecorder(std::move(fake));
        common::Clock::setMonotonicForTesting([this] { return m_now; });
    }
    void TearDown() override {
        common::Clock::resetForTesting();
        platform::Services::instance().setAudioRecorder(nullptr);
    }
    testsupport::FakeAudioRecorder* m_fake = nullptr;
    qint64 m_now = 100000;
};

TEST_F(AudioRecorder, CountsRoundedSecondsAndKeepsTheFileWhenStopped) {
    NativeAudioRecorder recorder;
    await(recorder.start());
    ASSERT_TRUE(recorder.isRecording());
    ASSERT_TRUE(recorder.fileURL());
    const QString path = recorder.fileURL()->toLocalFile();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("orvanta-recording-"));
    EXPECT_TRUE(path.endsWith(".m4a"));
    EXPECT_TRUE(path.startsWith(common::TemporaryFolder::path()));

    // 2500 ms is 2.5 s, which tells this rounding apart from truncation and from half-to-even, as
    // both would give 2.
    m_now += 2500;
    recorder.stop();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.duration(), 3);  // halves away from zero
    EXPECT_TRUE(QFile::exists(path));
    await(recorder.fileComplete());
}

TEST_F(AudioRecorder, AShortRecordingLastsOneSecondAndTheClockNeverGoesBelowZero) {
    NativeAudioRecorder recorder;
    await(recorder.start());
    // Now 5 s before the start: the difference is -5000 ms, and the shown duration is held at 0.
    m_now -= 5000;  // a clock set back
    recorder.tick();
    EXPECT_EQ(recorder.duration(), 0);
    // Back to 300 ms after the start. That would round to 0, but a stopped recording counts at
    // least 1 second.
    m_now += 5000 + 300;
    recorder.stop();
    EXPECT_EQ(recorder.duration(), 1);
    // A late tick finds no start time and changes nothing.
    m_now += 10000;
    recorder.tick();
    EXPECT_EQ(recorder.duration(), 1);
}

TEST_F(AudioRecorder, NoMicrophoneLeavesNothingBehind) {
    m_fake->available = false;
    NativeAudioRecorder recorder;
    await(recorder.start());
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(recorder.fileURL());
    EXPECT_EQ(recorder.error(), QString::fromUtf8(NativeAudioRecorder::couldNotStartText));
    EXPECT_TRUE(
        QDir(common::TemporaryFolder::path()).entryList({"orvanta-recording-*"}, QDir::Files).isEmpty());

    m_fake->available = true;
    // The same recorder must be usable after a failed start, and a successful one clears the old
    // error.
    await(recorder.start());
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_FALSE(recorder.error());
    recorder.discard();
}

TEST_F(AudioRecorder, AStartWhileRecordingIsRefused) {
    NativeAudioRecorder recorder;
    await(recorder.start());
    const auto first = recorder.fileURL();
    await(recorder.start());
    EXPECT_EQ(m_fake->starts, 1);
    EXPECT_EQ(recorder.fileURL(), first);
    recorder.discard();
}

TEST_F(AudioRecorder, ADeviceFailureStopsAndKeepsWhatWasWritten) {
    NativeAudioRecorder recorder;
    await(recorder.start());
    m_now += 4000;
    ASSERT_TRUE(m_fake->last);
    // The failure is handled within this call, since nothing is awaited before the checks; 4000 ms
    // elapsed gives 4.
    m_fake->last->failWith("The input device was removed.");
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.duration(), 4);
    EXPECT_EQ(recorder.error(), "The input device was removed.");
    ASSERT_TRUE(recorder.fileURL());
    EXPECT_TRUE(QFile::exists(recorder.fileURL()->toLocalFile()));
}

TEST_F(AudioRecorder, DiscardAndDestructionDeleteTheFile) {
    QString kept;
    {
        // The inner scope runs the destructor before the last check, which expects even a stopped,
        // complete recording to be deleted.
        NativeAudioRecorder recorder;
        await(recorder.start());
        const QString discarded = recorder.fileURL()->toLocalFile();
        recorder.discard();
        EXPECT_FALSE(QFile::exists(discarded));
        EXPECT_FALSE(recorder.fileURL());
        EXPECT_EQ(recorder.duration(), 0);

        await(recorder.start());
        m_now += 1200;
        recorder.stop();
        kept = recorder.fileURL()->toLocalFile();
        EXPECT_NE(kept, discarded);
        EXPECT_TRUE(QFile::exists(kept));
    }
    EXPECT_FALSE(QFile::exists(kept));
}

TEST_F(AudioRecorder, LeftoversOfAnEarlierRunAreSwept) {
    const auto leftover = common::TemporaryFolder::createFile("orvanta-recording", ".m4a");
    // A second file with another prefix shows that the sweep picks by name and spares other
    // temporary files.
    const auto other = common::TemporaryFolder::createFile("export", ".ics");
    ASSERT_TRUE(leftover && other);
    NativeAudioRecorder::sweepLeftoverRecordings();
    EXPECT_FALSE(QFile::exists(*leftover));
    EXPECT_TRUE(QFile::exists(*other));
}

}  // namespace
