/*
 * Runs the overlay's feedback engine through whole checks, practice tips and chat questions
 * against a scripted local service, and tests which apps count as writing apps. A test usually
 * queues screen images and recognised texts in the fixture, scripts the service's reply, then
 * triggers the engine and waits for it to finish. The engine captures the writing app's window,
 * falls back to the display, extracts the prose, sends one request and ends on a tip or an error.
 * The fixture records captures, speech, events, overlay launches and followed windows, and the
 * assertions compare those records with the engine's stage and chat messages. Inputs must be in
 * place before the trigger, and start() must run before a test uses the hotkey or activation
 * callbacks.
 */
#include "CaseName.h"
#include "EngineFixture.h"
#include "FakeOrvantaService.h"
#include "LogRecorder.h"
#include "Wait.h"
#include "appcore/AppSettings.h"
#include "appcore/BuiltIn.h"
#include "common/UserDefaults.h"
#include "overlay/AccessibilityTextExtractor.h"
#include "overlay/DocumentBody.h"
#include "overlay/FeedbackEngine.h"
#include "overlay/UsageStore.h"
#include "platform/TextRecognizer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTcpServer>

#include <qcorotimer.h>

#include <deque>
#include <memory>
#include <mutex>

namespace {

using namespace enginetest;
using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// Bringing the overlay up holds the main thread, which the request needs until it has left.
TEST_F(FeedbackEngineTest, TheOverlayComesUpOnceTheTipRequestHasLeft) {
    m_images = {page()};
    m_texts = {essay};
    m_service->on("POST", "/api/native/complete", ScriptedReply::events(streamOf(tipJson())));
    m_waitForTipRequestAtLaunch = true;
    // Only the request's leaving launches the overlay here, however slowly it leaves.
    FeedbackEngine::Collaborators c = collaborators();
    // The launch limit is part of the collaborators, which the engine takes in its constructor, so
    // the fixture's engine is replaced by one built with this limit.
    c.overlayLaunchLimit = std::chrono::hours(1);
    m_engine = std::make_unique<FeedbackEngine>(AppSettings::shared(), UsageStore::shared(), std::move(c));

    runCheck();

    EXPECT_EQ(m_engine->stage().kind, FeedbackStage::Kind::tip);
    EXPECT_EQ(m_overlayLaunches, 1);
    EXPECT_TRUE(m_tipRequestInAtLaunch) << "the overlay came up before the request had left";
}

// A service that takes the connection and never answers its handshake: the request cannot leave.
TEST_F(FeedbackEngineTest, TheOverlayComesUpWhileTheTipRequestCannotLeave) {
    QTcpServer silent;
    // With no port given, listen() picks a free one, so the address below can be built after this
    // call and not before.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"),
                              QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()));
    m_images = {page()};
    m_texts = {essay};
    // The counter is attached before the check starts, so a check that ended early would still be
    // counted.
    FinishCounter finished(m_engine.get());
    m_engine->checkNow();

    ASSERT_TRUE(waitUntil([&] { return m_overlayLaunches == 1; }, 30000));
    // The overlay is up, yet the check is still open: launching it neither ends the check nor
    // waits for an answer.
    EXPECT_EQ(m_engine->stage().kind, FeedbackStage::Kind::streaming);
    EXPECT_EQ(finished.count, 0);
    // The connection drops: the check ends on the failed request, the overlay not launched again.
    silent.close();
    ASSERT_TRUE(waitUntil([&] { return finished.count > 0; }, 60000));
    EXPECT_EQ(m_engine->stage().kind, FeedbackStage::Kind::error);
    // Still one launch. The error path must not bring the overlay up a second time.
    EXPECT_EQ(m_overlayLaunches, 1);
}

// Follows one successful check from capture to usage count. Other tests here vary one input or one
// reply and assert just what that changes.
TEST_F(FeedbackEngineTest, ACheckStreamsOneTipAndShowsSpeaksReportsAndCountsIt) {
    m_images = {page()};
    // The first line imitates a menu bar that the recogniser picked up with the page. It must be
    // gone from both the stored source text and the request, which the assertions on
    // lastTipSourceText() and the user message check.
    m_texts = {QStringLiteral("File Edit View Insert\n") + essay};
    m_service->on("POST", "/api/native/complete", ScriptedReply::events(streamOf(tipJson()), 30));
    // The usage store is shared, so the test takes the count beforehand and compares the
    // difference, not an absolute number.
    const qint64 requestsBefore = UsageStore::shared().requestCount();
    const int frontQueriesBefore = m_frontQueries;

    runCheck();

    EXPECT_EQ(m_engine->stage().kind, FeedbackStage::Kind::tip);
    ASSERT_TRUE(m_engine->lastParsedTip().has_value());
    EXPECT_EQ(m_engine->stage().text, m_engine->lastParsedTip()->displayText());
    // The window system is asked once: each question costs it several round trips on the way.
    EXPECT_EQ(m_frontQueries - frontQueriesBefore, 1);
    // lastTip() keeps the answer as it was received, here the raw JSON, while the stage shows the
    // parsed tip's display text.
    EXPECT_EQ(m_engine->lastTip(), tipJson());
    EXPECT_EQ(m_engine->lastTipSourceText(), essay);
    EXPECT_EQ(m_engine->lastCapturedApp(), QStringLiteral("libreoffice-writer"));
    ASSERT_EQ(m_engine->chatMessages().size(), 1u);
    EXPECT_EQ(m_engine->chatMessages()[0].role, ChatTurn::Role::assistant);
    EXPECT_FALSE(m_engine->isBusy());
    EXPECT_FALSE(m_engine->chatStreaming());
    EXPECT_EQ(m_overlayLaunches, 1);
    EXPECT_EQ(m_syncs, 2);  // before the check and again before the request

    const QJsonObject body = lastCompletionBody();
    const QString userMessage = body.value("messages").toArray().at(0).toObject().value("content").toString();
    EXPECT_TRUE(userMessage.contains(essay)) << userMessage.toStdString();
    EXPECT_FALSE(userMessage.contains(QStringLiteral("File Edit View Insert")));
    EXPECT_EQ(m_service->lastRequest()->header("authorization"), QByteArray("Bearer session-token"));

    // The speech record holds a reset first and then the spoken tip, so one spoken result makes
    // two entries. Later tests that expect a size of 2 rely on this.
    EXPECT_EQ(m_speech,
              (QStringList{"<reset>",
                           "Thesis. The claim about literacy is stated but not backed by evidence.. "
                           "Add one statistic or source that shows literacy rising."}));
    EXPECT_EQ(m_rate, 190);
    EXPECT_EQ(m_events,
              QStringList{"Feedback ready | Scrivane finished a feedback check for libreoffice-writer."});
    // One finished check adds exactly one request to the count, however many pieces its answer was
    // streamed in.
    EXPECT_EQ(UsageStore::shared().requestCount(), requestsBefore + 1);
    // The window attempt read the window, cropped to its document area.
    ASSERT_EQ(m_captures.size(), 1u);
    // The first value tells a display capture (true) from a window capture (false). The second is
    // the process id of the app being read.
    EXPECT_EQ(m_captures[0], std::make_pair(false, std::optional<qint64>(42)));
    // The crop is the difference of the fractions times the side: (0.98 − 0.04) × 800 = 752 and
    // (0.92 − 0.03) × 600 = 534.
    EXPECT_EQ(m_recognizedSizes[0], QSize(752, 534));  // 0.04…0.98 × 0.03…0.92 of 800×600
}

TEST_F(FeedbackEngineTest, WithoutASessionTheCheckStopsAtOnce) {
    // Four ways of having no usable session: no token, an empty token and two built-in
    // placeholders. Each must end in the same error, so a placeholder cannot be sent as if it were
    // a real session.
    for (const std::optional<QString>& token :
         {std::optional<QString>(), std::optional<QString>(QString()),
          std::optional<QString>(QString::fromLatin1(BuiltIn::developerPlaceholderToken)),
          std::optional<QString>(QString::fromLatin1(BuiltIn::previewPlaceholderWord))}) {
        m_token = token;
        runCheck();
        EXPECT_EQ(m_engine->stage(),
                  FeedbackStage::error(QString::fromLatin1(FeedbackEngine::noSessionMessage)));
        EXPECT_FALSE(m_engine->isBusy());
    }
    // Checked after the loop, so these totals cover all four runs: the session is tested before a
    // capture, an overlay launch or a request takes place.
    EXPECT_EQ(m_overlayLaunches, 0);
    EXPECT_TRUE(m_captures.empty());
    EXPECT_EQ(m_service->requestCount(), 0u);
}

TEST_F(FeedbackEngineTest, ThePreviewSessionItselfIsUsed) {
    // This built-in token is accepted, unlike the placeholder word in the test above. The two
    // constants must not be treated alike.
    m_token = QString::fromLatin1(BuiltIn::previewPlaceholderToken);
    m_images = {page()};
    m_texts = {essay};
    m_service->on("POST", "/api/native/complete", ScriptedReply::events(streamOf(tipJson())));
    runCheck();
    EXPECT_EQ(m_engine->stage().kind, FeedbackStage::Kind::tip) << m_engine->stage().text.toStdString();
    EXPECT_EQ(m_service->lastRequest()->header("authorization"), QByteArray("Bearer preview-session"));
}

TEST_F(FeedbackEngineTest, ShortTextFailsTheWindowAttemptAndTheDisplayAttemptIsCroppedItsOwnWay) {
    // One image and one text serve each attempt, in order. The second image has another size, so
    // the recorded crop shows which image it came from.
    m_images = {page(), page(1000, 500)};
    // The first text is too short to count as prose, so the window attempt fails although its
    // capture and recognition both worked. The essay then lets the display attempt succeed.
    m_texts = {QStringLiteral("Only thirty-nine characters are here!!"), essay};
    m_service->on("POST", "/api/native/complete", ScriptedReply::events(streamOf(tipJson())));
    runCheck();
    ASSERT_EQ(m_captures.size(), 2u);
    EXPECT_FALSE(m_captures[0].first);
    EXPECT_TRUE(m_captures[1].first);
    // The display attempt still carries the writing app's process id, though it captures the
    // display and not the window.
    EXPECT_EQ(m_captures[1].second, std::optional<qint64>(42));
    // (0.94 − 0.10) × 1000 = 840 and (0.78 − 0.04) × 500 = 370. These fractions are tighter than
    // those of the window attempt.
    EXPECT_EQ(m_recognizedSizes[1], QSize(840, 370));  // 0.10…0.94 × 0.04…0.78 of 1000×500
    EXPECT_EQ(m_engine->stage().kind, FeedbackStage::Kind::tip);
}

TEST_F(FeedbackEngineTest, BrowsersAreCroppedAsBrowsersAndTinyImagesAreReadWhole) {
    m_browser = true;
    m_images = {page(), page(33, 300)};
    m_texts = {QStringLiteral("short"), essay};
    m_service->on("POST", "/api/native/complete", ScriptedReply::events(streamOf(tipJson())));
    runCheck();
    ASSERT_EQ(m_recognizedSizes.size(), 2u);
    // 0.84 × 800 = 672 and 0.74 × 600 = 444. These are the proportions that the display attempt
    // uses in the test above, where an ordinary app's window would give 752 × 534.
    EXPECT_EQ(m_recognizedSizes[0], QSize(672, 444));  // the browser fractions on the window attempt
    // 0.84 × 33 = 27.72, which gives the 28 px. The crop is dropped and the recogniser gets the
    // full 33 × 300 image.
    EXPECT_EQ(m_recognizedSizes[1], QSize(33, 300));   // 33 px wide: a crop of 28 px is too small
}

TEST_F(FeedbackEngineTest, WhenNeitherAttemptReadsProseTheScreenCouldNotBeRead) {
    // The two attempts fail in different ways: the first capture is a plain black picture, the
    // second returns no image. Both end before recognition, and the first failure must not stop
    // the second attempt.
    m_images = {page(800, 600, Qt::black), std::nullopt};
    runCheck();
    EXPECT_EQ(m_engine->stage(), FeedbackStage::couldNotRead());
    EXPECT_EQ(m_captures.size(), 2u);
    EXPECT_TRUE(m_recognizedSizes.empty());  // a blank image is never read
    // A reset and the message: a failed read is spoken too, while no overlay is launched and no
    // event is sent.
    EXPECT_EQ(m_speech.size(), 2);
    EXPECT_TRUE(m_speech.last().startsWith(QStringLiteral("Couldn't read the writing on your screen.")));
    EXPECT_EQ(m_overlayLaunches, 0);
    EXPECT_TRUE(m_events.isEmpty());

    // With spoken tips off, the speech record must stay empty, so even the reset is skipped.
    AppSettings::shared().setSpokenTipsEnabled(false);
    m_speech.clear();
    m_images = {page()};
    // This time the recogniser does return text, but a few interface words are not prose, so the
    // result is the same as for a screen with no text.
    m_texts = {QStringLiteral("Toolbar\nMenu")};
    runCheck();
    EXPECT_EQ(m_engine->stage(), FeedbackStage::couldNotRead());
    EXPECT_TRUE(m_speech.isEmpty());
}

using testsupport::LogRecorder;

TEST_F(FeedbackEngineTest, AFailedRecognitionIsLoggedAsTheOverlaysWarningWithoutWhatItHeld) {
    LogRecorder log;
    m_images = {page(), page()};
    // One failure for each attempt. The first has the recogniser's own error type, whose message
    // may be logged. The second is a general exception whose message stands for text read from the
    // screen, which must stay out of the log.
    m_recognitionFailures = {
        std::make_exception_ptr(platform::TextRecognitionError("The text recogniser could not start.")),
        std::make_exception_ptr(std::runtime_error("Printing presses spread ideas across Europe."))};
    runCheck();
    EXPECT_EQ(m_engine->stage(), FeedbackStage::couldNotRead());
    std::vector<LogRecorder::Entry> warnings;
    // Only warnings in the program's own categories are collected, so a warning from Qt itself
    // cannot change the count.
    for (const LogRecorder::Entry& entry : LogRecorder::entries()) {
        if (entry.type == QtWarningMsg && entry.category.startsWith(QStringLiteral("orvanta.")))
            warnings.push_back(entry);
    }
    // One warning per attempt. This is an ASSERT because warnings[0] is read further down and
    // would be out of range on an empty list.
    ASSERT_EQ(warnings.size(), 2u);
    for (const LogRecorder::Entry& entry : warnings) {
        EXPECT_EQ(entry.category, QStringLiteral("orvanta.overlay"));
        EXPECT_TRUE(entry.text.contains(QStringLiteral("text recognition"))) << entry.text.toStdString();
        // Only the recogniser's own message is repeated; anything else may hold what was read.
        EXPECT_FALSE(entry.text.contains(QStringLiteral("Printing"))) << entry.text.toStdString();
    }
    EXPECT_TRUE(warnings[0].text.contains(QStringLiteral("could not start")))
        << warnings[0].text.toStdString();
}

TEST_F(FeedbackEngineTest, ASecondTriggerDuringACheckIsDropped) {
    // The gate holds back the service's reply, which keeps the first check in flight for as long
    // as the test needs.
    auto gate = std::make_shared<ReplyGate>();
    // There is input for a second check as well. A trigger that was wrongly let through would
    // therefore show up as a second capture and a second request.
    m_images = {page(), page()};
    m_texts = {essay, essay};
    m_service->on("POST", "/api/native/complete", ScriptedReply::events(streamOf(tipJson())).heldBy(gate));
    // start() hands the engine's hotkey callback to the fixture. Without it m_hotkey is empty,
    // hence the ASSERT before the call.
    m_engine->start();
    ASSERT_TRUE(m_hotkey);
    m_hotkey();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    EXPECT_TRUE(m_engine->isBusy());
    // Each way of starting a check is tried while one is running: the hotkey, a direct call and
    // the practice tip. None is queued for later.
    m_hotkey();
    m_engine->checkNow();
    m_engine->practiceTip();
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return m_engine->stage().kind == FeedbackStage::Kind::tip; }));
    // Gives a check that had been postponed instead of dropped time to appear. Counting straight
    // after the tip could miss it.
    testsupport::runEventLoopFor(200);
    EXPECT_EQ(m_service->requests("POST", QStringLiteral("/api/native/complete")).size(), 1u);
    EXPECT_EQ(m_captures.size(), 1u);
}

TEST_F(FeedbackEngineTest, AnAnswerThatIsNoTipIsShownAsCleanedText) {
    // The answer is 17 + 300 = 317 characters long with bold markers in it, so it exercises both
    // the removal of the asterisks and the limit of 240 characters.
    const QString prose = QStringLiteral("**Nice start** — ") + QString(300, QLatin1Char('x'));
    m_images = {page()};
    m_texts = {essay};
    m_service->on("POST", "/api/native/complete", ScriptedReply::events(streamOf(prose)));
    runCheck();
    EXPECT_FALSE(m_engine->lastParsedTip().has_value());
    EXPECT_EQ(m_engine->stage().kind, FeedbackStage::Kind::tip);
    EXPECT_FALSE(m_engine->stage().text.contains(QLatin1Char('*')));
    EXPECT_LE(m_engine->stage().text.size(), 240);
    // The spoken text is the cleaned and shortened one, not the raw answer.
    EXPECT_EQ(m_speech.last(), m_engine->stage().text);
}

TEST_F(FeedbackEngineTest, AMutedOutputAddsANoteButStillSpeaks) {
    m_muted = true;
    m_images = {page()};
    m_texts = {essay};
    m_service->on("POST", "/api/native/complete", ScriptedReply::events(streamOf(tipJson())));
    runCheck();
    EXPECT_TRUE(m_engine->stage().text.endsWith(
        QStringLiteral("\n\n(Computer sound is muted. Unmute to hear spoken tips.)")));
    // The note is part of the chat message too, so the chat and the stage show the same text.
    EXPECT_EQ(m_engine->chatMessages().back().content, m_engine->stage().text);
    // A reset and the tip, as with the sound on: muting adds the note but leaves speech alone.
    EXPECT_EQ(m_speech.size(), 2);
}

TEST_F(FeedbackEngineTest, AFailedRequestShowsItsDescriptionAndRecordsNothing) {
    m_images = {page()};
    m_texts = {essay};
    m_service->on("POST", "/api/native/complete", ScriptedReply::json(401, R"({"error":"unauthorized"})"));
    const qint64 before = UsageStore::shared().requestCount();
    runCheck();
    EXPECT_EQ(m_engine->stage().kind, FeedbackStage::Kind::error);
    EXPECT_FALSE(m_engine->stage().text.isEmpty());
    EXPECT_FALSE(m_engine->chatStreaming());
    // A failed check adds no message to the chat, so a later question is not sent along with an
    // empty or broken answer.
    EXPECT_TRUE(m_engine->chatMessages().empty());
    EXPECT_EQ(UsageStore::shared().requestCount(), before);
    EXPECT_TRUE(m_events.isEmpty());
}

// The service reads the tip's request and closes the connection before answering: the tip reached
// it once, and the overlay says it failed.
TEST_F(FeedbackEngineTest, ATipWhoseConnectionClosesBeforeTheAnswerFailsAfterOneRequest) {
    m_images = {page()};
    m_texts = {essay};
    m_service->on("POST", "/api/native/complete", ScriptedReply::hangUp(testsupport::Hangup::afterReading));
    const qint64 before = UsageStore::shared().requestCount();
    runCheck();
    EXPECT_EQ(m_engine->stage(), FeedbackStage::error(QStringLiteral("The network connection was lost.")));
    // The request had already been read when the connection closed, so it is not sent again. A
    // second attempt would appear here as a second request.
    EXPECT_EQ(m_service->requests("POST", "/api/native/complete").size(), 1u);
    EXPECT_EQ(UsageStore::shared().requestCount(), before);
    EXPECT_TRUE(m_events.isEmpty());
}

TEST_F(FeedbackEngineTest, WithoutStreamUsageTheTokensAreEstimated) {
    const QString text = QString(402, QLatin1Char('a'));
    const QString answer = QString(901, QLatin1Char('b'));
    m_images = {page()};
    // A recognised page whose prose is exactly the text (prose test passes with sentence ends).
    m_texts = {essay};
    m_service->on("POST", "/api/native/complete", ScriptedReply::events(streamOf(answer, 5)));
    const qint64 tokensBefore = UsageStore::shared().approxTokenCount();
    runCheck();
    const qint64 expectedPrompt = essay.size() / 4;
    // Four characters count as one token, rounded down, for the prompt and the answer separately.
    // The answer has 901 characters, and 901 / 4 = 225.25 gives 225.
    EXPECT_EQ(UsageStore::shared().approxTokenCount() - tokensBefore, expectedPrompt + 225);

    m_service->on("POST", "/api/native/complete",
                  ScriptedReply::events(streamOf(tipJson(), 3, {{1200, 80}})));
    m_images = {page()};
    m_texts = {essay};
    const qint64 before = UsageStore::shared().approxTokenCount();
    runCheck();
    // When the stream reports usage, its numbers replace the estimate: 1200 + 80 = 1280, whatever
    // the lengths of the essay and the tip.
    EXPECT_EQ(UsageStore::shared().approxTokenCount() - before, 1280);
    (void)text;
}

// One row of the subject mismatch test. The subject and confidence go into the tip that the
// service returns, dismissed is set on the engine before the check, and expected says whether a
// mismatch must be shown afterwards.
struct MismatchCase {
    const char* name;
    const char* subject;
    const char* confidence;
    // Without a value, no subject has been dismissed.
    std::optional<CoachingSubject> dismissed;
    bool expected;
};

// TEST_P needs the parameter interface in addition to the fixture, so this class joins the two and
// adds nothing of its own.
class SubjectMismatchTest : public FeedbackEngineTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(SubjectMismatchTest, ShowsOnlyForAConfidentDetectionOfAnotherSubject) {
    const MismatchCase& c = GetParam();
    m_engine->setDismissedMismatchSubject(c.dismissed);
    m_images = {page()};
    m_texts = {essay};
    m_service->on("POST", "/api/native/complete",
                  ScriptedReply::events(
                      streamOf(tipJson(QString::fromLatin1(c.subject), QString::fromLatin1(c.confidence)))));
    runCheck();
    EXPECT_EQ(m_engine->subjectMismatch().has_value(), c.expected);
    // The evidence is read only where a mismatch is expected, because the optional is empty in the
    // other cases.
    if (c.expected) {
        EXPECT_EQ(m_engine->subjectMismatch()->evidence, QStringLiteral("Thesis"));
    }
}

// The first row writes High with a capital and still counts, so case does not matter for the
// confidence. Medium is enough and low is not. A subject that is not on the engine's list, the
// subject already chosen and a dismissed subject all leave the mismatch empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubjectMismatchTest,
    ::testing::Values(MismatchCase{"highOther", "biology", "High", std::nullopt, true},
                      MismatchCase{"mediumOther", "biology", "medium", std::nullopt, true},
                      MismatchCase{"low", "biology", "low", std::nullopt, false},
                      MismatchCase{"unknownSubject", "astrology", "high", std::nullopt, false},
                      MismatchCase{"sameAsChosen", "general", "high", std::nullopt, false},
                      MismatchCase{"dismissed", "biology", "high", CoachingSubject::biology, false}),
    testsupport::CaseName());

TEST_F(FeedbackEngineTest, TheWritingAppUsedLastIsReadWhenThisAppOrATerminalIsInFront) {
    m_engine->start();
    ASSERT_TRUE(m_activated);
    const RunningApp writer{qint64(42), QStringLiteral("libreoffice-writer"),
                            QStringLiteral("LibreOffice Writer"), 7};
    const RunningApp terminal{qint64(50), QStringLiteral("gnome-terminal-server"), QStringLiteral("Terminal"),
                              8};
    const RunningApp ourselves{qint64(1), QStringLiteral("com.orvanta.tutorlensoverlay"),
                               QStringLiteral("Orvanta"), 9};
    // The order matters: the writer comes first, and neither the terminal nor this app may then
    // take its place as the app to read.
    m_activated(writer);
    m_activated(terminal);
    m_activated(ourselves);
    m_service->on("POST", "/api/native/complete", ScriptedReply::events(streamOf(tipJson())));

    // For both kinds of front app the check must go back to process 42. The records and inputs are
    // renewed each time because a check uses them up or adds to them.
    for (const RunningApp& front : {ourselves, terminal}) {
        m_front = front;
        m_captures.clear();
        m_images = {page()};
        m_texts = {essay};
        runCheck();
        ASSERT_FALSE(m_captures.empty());
        EXPECT_EQ(m_captures[0].second, std::optional<qint64>(42));
        EXPECT_EQ(m_engine->lastCapturedApp(), QStringLiteral("LibreOffice Writer"));
    }
    // The writer's process has now ended while the terminal from the last round is still in front.
    // The remembered app must be forgotten, and the capture runs without a process id.
    m_quitPid = 42;
    m_captures.clear();
    m_images = {page()};
    m_texts = {essay};
    runCheck();
    EXPECT_EQ(m_captures[0].second, std::nullopt);
}

TEST_F(FeedbackEngineTest, AWriterWithoutAProcessIdIsReadByItsWindowWhileTheWindowIsOpen) {
    m_engine->start();
    ASSERT_TRUE(m_activated);
    // No process id is known here, so window 7 is the one handle by which the engine can find this
    // app again.
    const RunningApp writer{std::nullopt, QStringLiteral("abiword"), QStringLiteral("AbiWord"), 7};
    const RunningApp terminal{qint64(50), QStringLiteral("xterm"), QStringLiteral("XTerm"), 8};
    m_activated(writer);
    m_activated(terminal);
    m_front = terminal;
    m_service->on("POST", "/api/native/complete", ScriptedReply::events(streamOf(tipJson())));
    m_images = {page()};
    m_texts = {essay};
    runCheck();
    ASSERT_EQ(m_captures.size(), 1u);
    // The capture gets no process id and is aimed at the window instead, as the next line checks.
    EXPECT_EQ(m_captures[0].second, std::nullopt);
    EXPECT_EQ(m_capturedWindows[0], std::optional<quint32>(7));
    EXPECT_EQ(m_engine->lastCapturedApp(), QStringLiteral("AbiWord"));

    // Closed: nothing is left to follow, and the capture has no target.
    m_closedWindows = {7};
    m_captures.clear();
    m_capturedWindows.clear();
    m_images = {page()};
    m_texts = {essay};
    runCheck();
    ASSERT_FALSE(m_capturedWindows.empty());
    EXPECT_EQ(m_capturedWindows[0], std::nullopt);
}

TEST_F(FeedbackEngineTest, KeepsTheWritingAppsWindowReadableAndNamesItAsTheDesktopDoes) {
    RunningApp writer{qint64(42), QStringLiteral("libreoffice-writer"), QStringLiteral("libreoffice-writer"),
                      7};
    writer.displayName = QStringLiteral("LibreOffice Writer");
    // Set before start(), which looks at the app in front at that moment. Otherwise the engine
    // would learn of the writer only at the next activation.
    m_front = writer;
    m_engine->start();
    // Known at start: followed at once, before any key.
    EXPECT_EQ(m_followed, (std::vector<std::optional<quint32>>{7u}));
    RunningApp terminal{qint64(50), QStringLiteral("gnome-terminal"), QStringLiteral("Gnome-terminal"), 8};
    terminal.displayName = QStringLiteral("Terminal");
    m_activated(terminal);
    EXPECT_EQ(m_followed.size(), 1u);  // a terminal is never the target
    // The same app with another process and another window. The engine must follow the new window,
    // 11, and not stay with 7 because the name is equal.
    RunningApp other = writer;
    other.pid = 43;
    other.windowId = 11;
    m_activated(other);
    EXPECT_EQ(m_followed.back(), std::optional<quint32>(11u));

    // With a terminal in front, the check reads the app used last, which is the copy with window
    // 11. It kept the display name of the first writer.
    m_front = terminal;
    m_service->on("POST", "/api/native/complete", ScriptedReply::events(streamOf(tipJson())));
    m_images = {page()};
    m_texts = {essay};
    runCheck();
    // The desktop's name, not the window class, in the overlay and the phone event.
    EXPECT_EQ(m_engine->lastCapturedApp(), QStringLiteral("LibreOffice Writer"));
    ASSERT_FALSE(m_events.isEmpty());
    EXPECT_TRUE(m_events.last().contains("feedback check for LibreOffice Writer."))
        << m_events.last().toStdString();
}

// One row of the app test: the id and name given to the engine, and whether such an app must be
// passed over as a place where writing happens.
struct AppCase {
    const char* name;
    const char* appId;
    const char* appName;
    bool nonDocument;
};

// The function under test is static and needs no engine, so this suite does without the fixture
// and its service.
class NonDocumentApps : public ::testing::TestWithParam<AppCase> {};

TEST_P(NonDocumentApps, AreNeverTheWritingApp) {
    const AppCase& c = GetParam();
    // The process id and the window are the same for every row, so the id and the name alone
    // decide the result.
    EXPECT_EQ(FeedbackEngine::isNonDocumentApp(
                  RunningApp{qint64(5), QString::fromLatin1(c.appId), QString::fromLatin1(c.appName), 1}),
              c.nonDocument);
}

// Rows with an empty id show that the name is enough. A name must match as a word: Zed is passed
// over but Zedonk Writer is not. Ids are compared with their case, so Code with a capital is not
// recognised. Browsers count as writing apps, and so does an app with neither id nor name.
INSTANTIATE_TEST_SUITE_P(
    Cases, NonDocumentApps,
    // Ids are the window class as X11WindowSystem reads it: the second WM_CLASS string, lower case.
    ::testing::Values(
        AppCase{"gnomeTerminal", "gnome-terminal", "Gnome-terminal", true},
        AppCase{"gnomeConsole", "org.gnome.console", "org.gnome.Console", true},
        AppCase{"xterm", "xterm", "XTerm", true}, AppCase{"konsole", "konsole", "konsole", true},
        AppCase{"kitty", "kitty", "kitty", true}, AppCase{"alacritty", "alacritty", "Alacritty", true},
        AppCase{"xfceTerminal", "xfce4-terminal", "Xfce4-terminal", true},
        AppCase{"tilix", "tilix", "Tilix", true}, AppCase{"vscode", "code", "Code", true},
        AppCase{"vscodium", "vscodium", "VSCodium", true},
        AppCase{"sublime", "sublime_text", "Sublime_text", true},
        AppCase{"nautilus", "org.gnome.nautilus", "org.gnome.Nautilus", true},
        AppCase{"thunar", "thunar", "Thunar", true}, AppCase{"dolphin", "dolphin", "dolphin", true},
        AppCase{"vscodeByName", "", "Visual Studio Code - Insiders", true},
        AppCase{"zedByName", "", "Zed", true}, AppCase{"zedPrefixWord", "", "Zedonk Writer", false},
        AppCase{"caseSensitiveId", "Code", "Editor", false},
        AppCase{"writer", "libreoffice-writer", "libreoffice-writer", false},
        AppCase{"abiword", "abiword", "Abiword", false},
        AppCase{"onlyoffice", "desktopeditors", "DesktopEditors", false},
        AppCase{"firefox", "firefox", "firefox", false},
        AppCase{"firefoxEsr", "firefox-esr", "firefox-esr", false},
        AppCase{"chrome", "google-chrome", "Google-chrome", false}, AppCase{"noName", "", "", false}),
    testsupport::CaseName());

TEST_F(FeedbackEngineTest, PracticeTipUsesTheSampleWithoutReadingTheScreen) {
    m_service->on("POST", "/api/native/complete", ScriptedReply::events(streamOf(tipJson())));
    const qint64 before = UsageStore::shared().approxTokenCount();
    // The practice tip has its own entry point, so the test attaches a counter and waits for the
    // end itself instead of using runCheck().
    FinishCounter finished(m_engine.get());
    m_engine->practiceTip();
    ASSERT_TRUE(waitUntil([&] { return finished.count > 0; }));
    EXPECT_TRUE(m_captures.empty());
    EXPECT_EQ(m_engine->lastCapturedApp(), QStringLiteral("Practice"));
    EXPECT_TRUE(m_engine->lastTipWasPractice());
    EXPECT_EQ(m_engine->lastOCRText(), FeedbackEngine::practiceSample());
    EXPECT_EQ(m_engine->lastTipSourceText(), FeedbackEngine::practiceSample());
    EXPECT_EQ(m_engine->stage().kind, FeedbackStage::Kind::tip);
    EXPECT_EQ(m_events, QStringList{"Feedback ready | Scrivane finished a feedback check for Practice."});
    EXPECT_EQ(FeedbackEngine::practiceSample().size(), 267);
    // The sample has 267 characters, and 267 / 4 = 66.75 gives 66 tokens. The answer is estimated
    // in the same way, since this stream reports no usage.
    EXPECT_EQ(UsageStore::shared().approxTokenCount() - before, 66 + tipJson().size() / 4);

    // An ordinary check afterwards must clear the practice mark, or a real tip would still be
    // taken for a practice one.
    m_images = {page()};
    m_texts = {essay};
    runCheck();
    EXPECT_FALSE(m_engine->lastTipWasPractice());
}

TEST_F(FeedbackEngineTest, ChatCarriesTheDocumentAndTipAndAppendsTheCleanedAnswer) {
    // A question before any check: no document and no tip yet.
    m_service->on("POST", "/api/native/complete",
                  ScriptedReply::events(streamOf(QStringLiteral("Start with `evidence`."))));
    testsupport::await(m_engine->sendChat(QStringLiteral("What should I fix first?")));
    ASSERT_EQ(m_engine->chatMessages().size(), 2u);
    EXPECT_EQ(m_engine->chatMessages()[0].content, QStringLiteral("What should I fix first?"));
    // The backticks around the word are gone: chat answers are cleaned before they join the
    // messages.
    EXPECT_EQ(m_engine->chatMessages()[1].content, QStringLiteral("Start with evidence."));
    EXPECT_FALSE(m_engine->chatStreaming());
    EXPECT_TRUE(m_engine->chatStreamPartial().isEmpty());
    // Both headings stay in the system prompt when there is nothing to put under them. The empty
    // document leaves just the line breaks between the two.
    const QString system = lastCompletionBody().value("system").toString();
    EXPECT_TRUE(system.contains(QStringLiteral("\n\nCurrent document OCR:\n\n\nLatest coaching tip:\n")))
        << system.toStdString();
    EXPECT_EQ(lastCompletionBody().value("maxTokens").toInt(), 512);
}

TEST_F(FeedbackEngineTest, ASecondQuestionIsRefusedWhileTheFirstIsOnItsWay) {
    auto gate = std::make_shared<ReplyGate>();
    m_service->on("POST", "/api/native/complete",
                  ScriptedReply::events(streamOf(QStringLiteral("Answer."))).heldBy(gate));
    auto first = m_engine->sendChat(QStringLiteral("One?"));
    auto second =
        m_engine->sendChat(QStringLiteral("Two?"));  // before the first has even resolved its session
    // From here the first question's request is at the service, so the third question meets a
    // different state from the second: a request under way instead of a session still being
    // resolved.
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    auto third = m_engine->sendChat(QStringLiteral("Three?"));
    gate->release();
    // Two messages are the first question and its answer. The refused questions leave no trace in
    // the chat and send no request.
    ASSERT_TRUE(
        waitUntil([&] { return !m_engine->chatStreaming() && m_engine->chatMessages().size() == 2; }));
    EXPECT_EQ(m_engine->chatMessages()[0].content, QStringLiteral("One?"));
    EXPECT_EQ(m_service->requests("POST", QStringLiteral("/api/native/complete")).size(), 1u);
}

TEST_F(FeedbackEngineTest, ATipAndAChatAnswerKeepTheirOwnText) {
    // A question asked while a check is still reading the screen runs beside its tip.
    const QString chatAnswer = QStringLiteral("The chat answer, piece by piece.");
    auto tipGate = std::make_shared<ReplyGate>();
    // Each answer goes to its own request, whichever of the two reaches the service first.
    m_service->enqueue("POST", "/api/native/complete",
                       ScriptedReply::events(streamOf(chatAnswer, 4), 60).forBodyContaining("Why?"));
    m_service->enqueue("POST", "/api/native/complete",
                       ScriptedReply::events(streamOf(tipJson()))
                           .heldBy(tipGate)
                           .forBodyContaining("The printing press changed how ideas travelled"));
    // Slows the capture so that the check is still at the capturing stage when the question is
    // sent, which the ASSERT after checkNow() confirms.
    m_captureDelayMs = 150;
    m_images = {page()};
    m_texts = {essay};
    QStringList partials;
    // Ends the connection when it goes out of scope. It is declared after partials and so
    // destroyed before it, which keeps the lambda from writing to a list that no longer exists, as
    // the engine outlives both.
    QObject context;
    QObject::connect(m_engine.get(), &FeedbackEngine::chatStreamPartialChanged, &context,
                     [&] { partials << m_engine->chatStreamPartial(); });
    m_engine->checkNow();
    ASSERT_EQ(m_engine->stage().kind, FeedbackStage::Kind::capturing);
    auto chat = m_engine->sendChat(QStringLiteral("Why?"));
    // The tip's request is now held at the service, so the chat answer has to complete while the
    // tip is still open.
    ASSERT_TRUE(waitUntil([&] { return tipGate->isWaiting(); }));
    ASSERT_TRUE(waitUntil([&] { return m_engine->chatMessages().size() == 2; }));
    EXPECT_TRUE(m_engine->chatStreaming());  // the tip is still on its way
    EXPECT_EQ(m_engine->chatMessages()[1].content, chatAnswer);
    ASSERT_FALSE(partials.isEmpty());
    // Each partial text must be a beginning of the chat answer. A piece of the tip mixed into it
    // would break this, while the empty text after clearing still passes.
    for (const QString& partial : partials) {
        EXPECT_TRUE(chatAnswer.startsWith(partial)) << partial.toStdString();
    }
    tipGate->release();
    ASSERT_TRUE(waitUntil([&] { return m_engine->stage().kind == FeedbackStage::Kind::tip; }));
    // The flag falls only once both requests are done. The chat's end alone left it set above.
    EXPECT_FALSE(m_engine->chatStreaming());
    EXPECT_TRUE(m_engine->chatStreamPartial().isEmpty());
    // The question, its answer and then the tip: messages are added as answers finish, not in the
    // order in which the requests began.
    ASSERT_EQ(m_engine->chatMessages().size(), 3u);
    EXPECT_EQ(m_engine->chatMessages()[2].content, m_engine->stage().text);
}

TEST_F(FeedbackEngineTest, AFailedChatLeavesTheQuestionForTheNextRequest) {
    m_service->enqueue("POST", "/api/native/complete", ScriptedReply::json(400, R"({"error":"bad"})"));
    testsupport::await(m_engine->sendChat(QStringLiteral("First?")));
    EXPECT_EQ(m_engine->stage().kind, FeedbackStage::Kind::error);
    EXPECT_FALSE(m_engine->chatStreaming());
    // The failed question stays in the chat without an answer.
    ASSERT_EQ(m_engine->chatMessages().size(), 1u);

    m_service->enqueue("POST", "/api/native/complete",
                       ScriptedReply::events(streamOf(QStringLiteral("Fine."))));
    testsupport::await(m_engine->sendChat(QStringLiteral("Second?")));
    const QJsonArray messages = lastCompletionBody().value("messages").toArray();
    // The second request carries both questions in order, with no assistant message between them,
    // so the service still sees the one that failed.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("content").toString(), QStringLiteral("First?"));
    EXPECT_EQ(messages[1].toObject().value("content").toString(), QStringLiteral("Second?"));

    // Without a session the question is refused before it joins the messages, unlike a question
    // whose request fails. The three that remain are the first two questions and the one answer.
    m_token.reset();
    testsupport::await(m_engine->sendChat(QStringLiteral("Third?")));
    EXPECT_EQ(m_engine->stage(), FeedbackStage::error(QString::fromLatin1(FeedbackEngine::noSessionMessage)));
    EXPECT_EQ(m_engine->chatMessages().size(), 3u);  // the third question was not added
}

}  // namespace
