/*
 * Takes an audio note from recording through upload to the notes on the page, with a fake recorder
 * and a clock that moves only when a test moves it. The fixture installs both before any model or
 * page exists, and a recording gets its length from what is added to m_now between start and stop.
 * Some tests call the model directly to follow the upload and the fate of the recorded file.
 * Others click the page's buttons and wait for its labels, and the last one does so in a real
 * window under a window manager.
 */
#include "tools/NativeAudioNotesPage.h"
#include "tools/NativeAudioNotesPageModel.h"

#include "brand/BrandKeyboard.h"
#include "common/Clock.h"
#include "platform/Services.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "FakeAudioRecorder.h"
#include "Screenshot.h"
#include "ServiceTestSupport.h"
#include "X11TestDisplay.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace servicetest;
using testsupport::await;
using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// The values are picked up further down: 3725 seconds is shown as 62:05, the empty "questions"
// list leaves its panel out, and the unknown "extra" member must not stop the decoding.
const QByteArray notesReply = R"({"durationSeconds": 3725, "transcript": "We covered enzymes.",
  "title": "Enzymes", "summary": "How enzymes speed reactions.",
  "sections": [{"heading": "Active site", "bullets": ["Shape matters", "Induced fit"]}],
  "actionItems": ["Read chapter 4"], "questions": [], "extra": 1})";

class AudioNotes : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        auto fake = std::make_unique<testsupport::FakeAudioRecorder>();
        // Kept before the move, because Services takes ownership. The pointer is good until
        // TearDown puts nullptr in the recorder's place.
        m_fake = fake.get();
        platform::Services::instance().setAudioRecorder(std::move(fake));
        // The clock now holds a lambda that points at this fixture, so it has to be reset before
        // the fixture is destroyed.
        common::Clock::setMonotonicForTesting([this] { return m_now; });
    }
    // Undoes SetUp in reverse order, with the base fixture last.
    void TearDown() override {
        common::Clock::resetForTesting();
        platform::Services::instance().setAudioRecorder(nullptr);
        ServiceTest::TearDown();
    }
    // Records `seconds` and keeps the file.
    void record(NativeAudioNotesPageModel& model, qint64 seconds) {
        // The start is awaited before the clock moves, so the added time falls wholly inside the
        // recording: 42 seconds adds 42000 to m_now.
        await(model.startRecording());
        m_now += seconds * 1000;
        model.stopRecording();
    }

    testsupport::FakeAudioRecorder* m_fake = nullptr;
    // Milliseconds. It stands in for a monotonic clock, so tests only add to it.
    qint64 m_now = 1000;
};

TEST_F(AudioNotes, TheKeptRecordingGoesUpAndIsDeletedOnceTheNotesAreBack) {
    service().on("POST", "/api/native/audio-notes", ScriptedReply::json(200, notesReply));
    service().on("POST", "/api/native/daily/complete", ScriptedReply::json(500, "{}"));
    NativeAudioNotesPageModel model;
    record(model, 42);
    // Read before process(), because a successful run deletes the recording.
    const QString file = model.recorder().fileURL()->toLocalFile();

    await(model.process());
    ASSERT_TRUE(model.notes());
    EXPECT_EQ(model.notes()->title, "Enzymes");
    EXPECT_FALSE(model.message());  // the failed daily report shows nothing
    EXPECT_FALSE(QFile::exists(file));

    const auto uploads = service().requests("POST", "/api/native/audio-notes");
    ASSERT_EQ(uploads.size(), 1u);
    const auto& upload = uploads.front();
    // The length comes from the recorder, 42 seconds on the test clock, and not from the 3725 in
    // the reply.
    EXPECT_EQ(upload.part("durationSeconds")->content, "42");
    EXPECT_FALSE(upload.part("locale")->content.isEmpty());
    EXPECT_EQ(upload.part("audio")->filename, "orvanta-recording.m4a");
    EXPECT_EQ(upload.part("audio")->contentType, "audio/mp4");
    EXPECT_EQ(upload.part("audio")->content, "fake aac");
    const auto daily = service().requests("POST", "/api/native/daily/complete");
    // The daily report goes out once and is not tried again after its 500.
    ASSERT_EQ(daily.size(), 1u);
    EXPECT_EQ(jsonObject(daily.front().body).value("providerId").toString(), "audio-notes");
}

TEST_F(AudioNotes, AFailedUploadKeepsTheRecordingForAnotherTry) {
    // Queued replies are used in order: the first try gets the 503 and the second gets a 200 whose
    // body does not decode.
    service().enqueue("POST", "/api/native/audio-notes", ScriptedReply::json(503, R"({"message": "Busy"})"));
    service().enqueue("POST", "/api/native/audio-notes",
                      ScriptedReply::json(200, R"({"durationSeconds": 1, "transcript": "", "title": "T",
                          "summary": "S", "sections": [], "actionItems": []})"));
    NativeAudioNotesPageModel model;
    record(model, 3);
    await(model.process());
    EXPECT_EQ(model.message(), "Busy");
    EXPECT_FALSE(model.notes());
    ASSERT_TRUE(model.recorder().fileURL());

    // A reply without "questions" fails as a whole, and the file stays.
    await(model.process());
    EXPECT_FALSE(model.notes());
    EXPECT_TRUE(model.message());
    // The message has to be a new one. If "Busy" were still there, the second failure would have
    // gone unreported.
    EXPECT_NE(model.message(), "Busy");
    EXPECT_TRUE(QFile::exists(model.recorder().fileURL()->toLocalFile()));
}

TEST_F(AudioNotes, OneUploadAtATimeAndTheRecordingStaysPutWhileItRuns) {
    auto gate = std::make_shared<ReplyGate>();
    // The gate holds the reply back until release(), which keeps the upload under way for as long
    // as the test needs.
    service().on("POST", "/api/native/audio-notes", ScriptedReply::json(200, notesReply).heldBy(gate));
    service().on("POST", "/api/native/daily/complete", ScriptedReply::json(200, "{}"));
    NativeAudioNotesPageModel model;
    record(model, 5);
    auto first = model.process();
    // Once the gate is waiting, the request has reached the service, so the calls below surely
    // fall in the middle of the upload.
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    EXPECT_TRUE(model.isProcessing());
    // A second process(), a discard and a new start are tried while the upload runs. None may take
    // effect: the file is being sent, and the notes to come belong to it.
    auto second = model.process();
    model.discardRecording();
    EXPECT_TRUE(model.recorder().fileURL());
    await(model.startRecording());
    // The one start is the one made by record().
    EXPECT_EQ(m_fake->starts, 1);
    gate->release();
    await(std::move(first));
    // The second call is awaited as well, so that a late upload from it would be in the count
    // below.
    await(std::move(second));
    EXPECT_EQ(service().requests("POST", "/api/native/audio-notes").size(), 1u);
    EXPECT_TRUE(model.notes());
}

TEST_F(AudioNotes, APageGoneDuringTheUploadDropsTheReplyAndItsRecording) {
    auto gate = std::make_shared<ReplyGate>();
    service().on("POST", "/api/native/audio-notes", ScriptedReply::json(200, notesReply).heldBy(gate));
    // A plain pointer, because the model has to be destroyed in the middle of its own upload.
    auto* model = new NativeAudioNotesPageModel;
    record(*model, 5);
    const QString file = model->recorder().fileURL()->toLocalFile();
    auto upload = model->process();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    delete model;
    // The file goes with the model, before any reply has arrived.
    EXPECT_FALSE(QFile::exists(file));
    gate->release();
    // The reply now comes back to a call whose model is gone. The call still has to finish, and
    // without touching the deleted model.
    await(std::move(upload));
}

TEST_F(AudioNotes, ThePageShowsEachStateAndTheNotes) {
    service().on("POST", "/api/native/audio-notes", ScriptedReply::json(200, notesReply));
    service().on("POST", "/api/native/daily/complete", ScriptedReply::json(200, "{}"));
    NativeWorkspaceNavigation navigation;
    NativeAudioNotesPage page(navigation);
    page.resize(1000, 900);
    page.show();
    // Looks the control up by name on each call. A control can be missing in some states, which is
    // why the waits below test for null before reading the text.
    auto label = [&](const char* name) { return page.findChild<QLabel*>(QString::fromLatin1(name)); };
    auto button = [&](const char* name) { return page.findChild<QPushButton*>(QString::fromLatin1(name)); };

    EXPECT_EQ(label("statusLabel")->text(), "READY");
    EXPECT_EQ(label("clockLabel")->text(), "00:00");
    QTest::mouseClick(button("startRecordingButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.model().recorder().isRecording(); }));
    ASSERT_TRUE(
        waitUntil([&] { return label("statusLabel") && label("statusLabel")->text() == "RECORDING"; }));
    m_now += 65400;
    // Moving the test clock does not redraw anything, so the tick is given by hand. 65400 ms is 65
    // whole seconds, shown as 01:05 with the remainder dropped.
    page.model().recorder().tick();
    EXPECT_EQ(label("clockLabel")->text(), "01:05");
    QTest::mouseClick(button("stopRecordingButton"), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return label("statusLabel") && label("statusLabel")->text() == "RECORDING SAVED"; }));
    ASSERT_NE(button("discardButton"), nullptr);

    QTest::mouseClick(button("makeNotesButton"), Qt::LeftButton);
    // Waits for the processing to end as well as for the title, so that the page is checked in its
    // settled state.
    ASSERT_TRUE(waitUntil([&] { return label("titleLabel") != nullptr && !page.model().isProcessing(); }));
    EXPECT_EQ(label("titleLabel")->text(), "Enzymes");
    // Minutes are not carried into hours: 3725 = 62 * 60 + 5. The figure is the reply's, not the
    // 65 seconds recorded above.
    EXPECT_EQ(label("durationLabel")->text(), "62:05");
    EXPECT_NE(page.findChild<QWidget*>("actionItemsPanel"), nullptr);
    EXPECT_EQ(page.findChild<QWidget*>("questionsPanel"), nullptr);
    // The transcript starts folded away, and its button reveals it.
    EXPECT_FALSE(label("transcriptLabel")->isVisible());
    button("transcriptButton")->click();
    EXPECT_TRUE(label("transcriptLabel")->isVisible());
    testsupport::saveScreenshot(page, QStringLiteral("audio-notes-result"));

    QTest::mouseClick(button("newRecordingButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return label("statusLabel") && label("statusLabel")->text() == "READY"; }));
}

TEST_F(AudioNotes, WithoutAMicrophoneThePageSaysSo) {
    // Has to be set before the click, since starting is what fails.
    m_fake->available = false;
    NativeWorkspaceNavigation navigation;
    NativeAudioNotesPage page(navigation);
    page.resize(1000, 700);
    page.show();
    QTest::mouseClick(page.findChild<QPushButton*>("startRecordingButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QWidget*>("errorPanel") != nullptr; }));
    // The panel's last label carries the explanation.
    EXPECT_TRUE(page.findChild<QWidget*>("errorPanel")
                    ->findChildren<QLabel*>()
                    .last()
                    ->text()
                    .contains("The microphone could not start recording."));
    testsupport::saveScreenshot(page, QStringLiteral("audio-notes-no-microphone"));
}

TEST_F(AudioNotes, WhileTheMicrophoneOpensThePageSaysSoAndOffersNoSecondStart) {
    // Keeps the start pending for 400 ms, long enough for the page to be seen in its STARTING
    // state.
    m_fake->startDelayMs = 400;
    NativeWorkspaceNavigation navigation;
    NativeAudioNotesPage page(navigation);
    page.resize(1000, 700);
    page.show();
    auto label = [&](const char* name) { return page.findChild<QLabel*>(QString::fromLatin1(name)); };
    QTest::mouseClick(page.findChild<QPushButton*>("startRecordingButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return label("statusLabel") && label("statusLabel")->text() == "STARTING"; }));
    // Looked up again after the state change, in case the page has put a new button in place of
    // the one clicked.
    auto* button = page.findChild<QPushButton*>("startRecordingButton");
    ASSERT_NE(button, nullptr);
    // Busy: the press that gave it the focus keeps it there, and further presses are dropped.
    EXPECT_TRUE(BrandKeyboard::isBusy(button));
    EXPECT_EQ(button->text(), QStringLiteral("Starting…"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.model().recorder().isRecording(); }));
    // Checked once recording has begun, when a start from the second click would already have been
    // counted.
    EXPECT_EQ(m_fake->starts, 1);
    ASSERT_TRUE(waitUntil([&] { return label("statusLabel")->text() == "RECORDING"; }));
    page.model().stopRecording();
}

// On a real X server with a window manager: minimising, restoring and switching desktops
// hide and show the window, not the page.
class AudioNotesWindow : public AudioNotes {
protected:
    static void SetUpTestSuite() {
        // The steps below act on real X11 windows, which Qt provides through its xcb platform
        // plugin, and minimising needs a window manager to carry it out.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    }
};

TEST_F(AudioNotesWindow, ARecordingGoesOnThroughMinimiseRestoreAndADesktopSwitchAndIsKept) {
    NativeWorkspaceNavigation navigation;
    NativeAudioNotesPage page(navigation);
    page.resize(900, 700);
    page.show();
    ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
    QTest::mouseClick(page.findChild<QPushButton*>("startRecordingButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.model().recorder().isRecording(); }));

    ASSERT_TRUE(testsupport::x11::minimiseAndRestore(page));
    EXPECT_TRUE(page.model().recorder().isRecording());
    ASSERT_TRUE(testsupport::x11::switchDesktopAwayAndBack(page));
    EXPECT_TRUE(page.model().recorder().isRecording());
    // Still one start, so the recording ran on throughout. A stop followed by a fresh start would
    // also pass the isRecording checks above.
    EXPECT_EQ(m_fake->starts, 1);

    m_now += 30000;
    QTest::mouseClick(page.findChild<QPushButton*>("stopRecordingButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page.model().recorder().isRecording(); }));
    // The clock moved by 30000 ms between start and stop, so nothing from before or during the
    // window changes may be lost.
    EXPECT_GE(page.model().recorder().duration(), 30);
    ASSERT_TRUE(page.model().recorder().fileURL());
    EXPECT_TRUE(QFile::exists(page.model().recorder().fileURL()->toLocalFile()));

    // Leaving the page is what ends a recording.
    QTest::mouseClick(page.findChild<QPushButton*>("discardButton"), Qt::LeftButton);
    // The discard above brings the start button back, so a second recording can begin.
    QTest::mouseClick(page.findChild<QPushButton*>("startRecordingButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.model().recorder().isRecording(); }));
    // The program itself hides the page here, whereas a minimise reaches Qt as a spontaneous event
    // from the window system. The recording has ended by the time hide() returns, so no wait is
    // needed.
    page.hide();
    EXPECT_FALSE(page.model().recorder().isRecording());
}

}  // namespace
