/*
 * Drives the Today page the way a student would: a scripted service answers the page's requests,
 * and the tests click named child widgets and then read labels, buttons and recorded requests. A
 * test shapes the sample day, serves it, and opens the page afterwards, because the page fetches
 * the day once it is shown. Loads and posts finish asynchronously, so steps that depend on an
 * answer poll until the expected state appears. Widgets are looked up again after a change instead
 * of being kept, since a face or sheet can come and go.
 */
#include "brand/BrandTheme.h"
#include "workspace/NativeTodayPage.h"
#include "workspace/NativeTodayPageModel.h"

#include "FakeFilePicker.h"
#include "Screenshot.h"
#include "TestFiles.h"
#include "WorkspaceFixture.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace workspacetest;

class TodayPageViewTest : public WorkspaceTest {
protected:
    // Call this after the day is served. The callback writes to the fixture's list, so the page
    // must not outlive the fixture; as a local of the test body it is destroyed first.
    std::unique_ptr<NativeTodayPage> showPage() {
        auto page = std::make_unique<NativeTodayPage>(m_navigation,
                                                      [this](const QString& path) { m_opened << path; });
        page->resize(1000, 900);
        // Without being shown, the children would report isVisible() as false and waitFor would
        // run out of time.
        page->show();
        return page;
    }
    void serveDay(const QJsonObject& model) {
        // A standing answer, good for as many loads as the test causes, in place of the default
        // day from SetUp. Answers given with enqueue are used up one by one instead.
        service().on("GET", todayPath, ScriptedReply::json(200, todayAnswer(model)));
    }
    template <class T = QWidget>
    static T* find(const QWidget& root, const char* name) {
        // Searches the whole tree below the root and gives null when nothing has that name and
        // type, which the tests use to prove that something is not on the page.
        return root.findChild<T*>(QString::fromLatin1(name));
    }
    // The named widget once it shows; null when it never does.
    template <class T = QWidget>
    [[nodiscard]] static T* waitFor(const QWidget& root, const char* name) {
        T* found = nullptr;
        // The lookup is repeated on every poll, so a widget that is created late or replaced
        // during loading is still found. Existing is not enough: it must be visible too.
        if (!waitUntil([&] { return (found = find<T>(root, name)) != nullptr && found->isVisible(); }))
            return nullptr;
        return found;
    }
    static QString text(const QWidget& root, const char* name) {
        auto* label = find<QLabel>(root, name);
        // A missing label gives a marker text instead of a null access, so comparisons simply
        // fail, and polls can go on while the label is absent.
        return label ? label->text() : QStringLiteral("<none>");
    }

    QStringList m_opened;
};

// Qt reads a single ampersand in a button's text as a shortcut marker: "Q&A" would show as "QA"
// with Alt+A bound to it. A literal ampersand has to be doubled in the text.
TEST_F(TodayPageViewTest, AnAmpersandInTheServicesLaunchLabelShowsAsItIsAndMakesNoShortcut) {
    serveDay(day([](QJsonObject& m) {
        setQueue(m, 0);
        editMission(m, [](QJsonObject& mission) {
            setPath(mission, QStringLiteral("instructions"), QStringLiteral("launchLabel"),
                    QStringLiteral("Open Q&A notes"));
        });
    }));
    auto page = showPage();
    auto* primary = waitFor<QPushButton>(*page, "primaryButton");
    ASSERT_NE(primary, nullptr);
    // The raw text carries the escaping, so the comparison goes through shownText, which gives
    // what the student reads. The label also arrives in mixed case and is shown in capitals.
    EXPECT_EQ(BrandButtonStyle::shownText(primary->text()), QStringLiteral("OPEN Q&A NOTES"));
    EXPECT_TRUE(QKeySequence::mnemonic(primary->text()).isEmpty());
}

TEST_F(TodayPageViewTest, TheMissionDeckShowsTheBrowsedTaskAndItsQueue) {
    // Two alternatives make a queue of three: the current mission in front and two cards behind
    // it, hence backCards 2 and the position "1 / 3".
    serveDay(day([](QJsonObject& m) { setQueue(m, 2); }));
    auto page = showPage();
    ASSERT_NE(waitFor(*page, "missionDeck"), nullptr);
    EXPECT_EQ(find(*page, "missionDeck")->property("backCards").toInt(), 2);
    EXPECT_EQ(text(*page, "headlineLabel"), QStringLiteral("S"));  // the current mission's summary
    EXPECT_EQ(text(*page, "minutesLabel"), QStringLiteral("25 MIN"));
    EXPECT_EQ(text(*page, "queuePositionLabel"), QStringLiteral("1 / 3"));
    EXPECT_EQ(find<QPushButton>(*page, "primaryButton")->text(), QStringLiteral("OPEN"));
    EXPECT_NE(find(*page, "logAsDoneButton"), nullptr);
    EXPECT_NE(find(*page, "daySummaryPanel"), nullptr);
    EXPECT_EQ(find(*page, "quickWinPanel"), nullptr);  // a mission is showing

    // Back from the first reaches the last; an alternative is never started.
    QTest::mouseClick(find<QPushButton>(*page, "previousMissionButton"), Qt::LeftButton);
    // Stepping back from position 1 wraps to 3. That entry is the second alternative, built with i
    // = 1 and so numbered 3, which gives the headline "Plan the essay 3".
    ASSERT_TRUE(waitUntil([&] { return text(*page, "queuePositionLabel") == QStringLiteral("3 / 3"); }));
    EXPECT_EQ(text(*page, "headlineLabel"), QStringLiteral("Plan the essay 3"));
    EXPECT_EQ(find<QPushButton>(*page, "primaryButton")->text(), QStringLiteral("START"));
    // Logging as done belongs to the current mission, so the button has to disappear while an
    // alternative is browsed.
    EXPECT_EQ(find(*page, "logAsDoneButton"), nullptr);

    QTest::mouseClick(find<QPushButton>(*page, "whyThisButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return text(*page, "whyThisLabel") == QStringLiteral("Next up 3"); }));

    // The steps of the current mission never show for an alternative.
    QTest::mouseClick(find<QPushButton>(*page, "seeMoreButton"), Qt::LeftButton);
    ASSERT_NE(waitFor(*page, "instructionFace"), nullptr);
    // The full face shows the entry's title, while the headline on the front showed its action.
    EXPECT_EQ(text(*page, "fullTaskTitleLabel"), QStringLiteral("Essay 3"));
    EXPECT_EQ(find(*page, "stepCounterLabel"), nullptr);
    EXPECT_EQ(find(*page, "whereCaptionLabel"), nullptr);
    EXPECT_EQ(find(*page, "nextStepButton"), nullptr);
    EXPECT_EQ(find(*page, "stepByStepLabel"), nullptr);
}

TEST_F(TodayPageViewTest, TheInstructionFaceWalksTheCurrentMissionsSteps) {
    serveDay(day([](QJsonObject& m) {
        setQueue(m, 0);
        editMission(m, [](QJsonObject& mission) {
            // QJsonObject and QJsonArray hand out copies, so each level that is changed has to be
            // put back into its parent: step into steps, steps into execution, execution into
            // mission. Leaving one out would silently serve the unedited sample.
            QJsonObject execution = mission.value(QStringLiteral("execution")).toObject();
            execution.insert(QStringLiteral("textSpacing"), QStringLiteral("comfortable"));
            execution.insert(QStringLiteral("breakSuggestionAfterStepIds"), QJsonArray{QStringLiteral("s2")});
            QJsonArray steps = execution.value(QStringLiteral("steps")).toArray();
            QJsonObject second = steps[1].toObject();
            second.insert(QStringLiteral("estMinutes"), 12);
            steps[1] = second;
            execution.insert(QStringLiteral("steps"), steps);
            mission.insert(QStringLiteral("execution"), execution);
        });
    }));
    auto page = showPage();
    // With no alternatives the queue holds one entry, and the deck says so with this label and no
    // back cards.
    ASSERT_NE(waitFor(*page, "oneThingLeftLabel"), nullptr);
    EXPECT_EQ(find(*page, "missionDeck")->property("backCards").toInt(), 0);
    QTest::mouseClick(find<QPushButton>(*page, "seeMoreButton"), Qt::LeftButton);
    ASSERT_NE(waitFor(*page, "instructionFace"), nullptr);
    // The sample mission already stands at its second step, so the 12 minutes put on steps[1] are
    // the ones that appear in the estimate below.
    EXPECT_EQ(text(*page, "stepCounterLabel"), QStringLiteral("STEP 2 OF 2"));
    EXPECT_EQ(text(*page, "stepActionLabel"), QStringLiteral("Draft"));
    // Pins the font size that goes with the "comfortable" text spacing set in the served day.
    EXPECT_EQ(find<QLabel>(*page, "stepActionLabel")->font().pixelSize(), 17);
    EXPECT_EQ(text(*page, "estimateLabel"), QStringLiteral("ABOUT 12 MIN \u00B7 ESTIMATE IS A GUIDE"));
    EXPECT_EQ(text(*page, "whereLabel"), QStringLiteral("Docs"));
    EXPECT_NE(find(*page, "breakHintLabel"), nullptr);
    // The list of all steps stays away until more detail is asked for; after that click there is
    // one label per step, two in this sample.
    EXPECT_EQ(find(*page, "stepByStepLabel"), nullptr);
    EXPECT_EQ(find(*page, "whyThisButton"), nullptr);  // no bottom row on this face

    QTest::mouseClick(find<QPushButton>(*page, "moreDetailButton"), Qt::LeftButton);
    ASSERT_NE(waitFor(*page, "stepByStepLabel"), nullptr);
    EXPECT_EQ(page->findChildren<QLabel*>(QStringLiteral("instructionStepLabel")).size(), 2);
    EXPECT_NE(find(*page, "lessDetailButton"), nullptr);

    service().on("POST", executionPath, ScriptedReply::json(200, "{}"));
    QTest::mouseClick(find<QPushButton>(*page, "nextStepButton"), Qt::LeftButton);
    // The first GET came from opening the page, the second follows the saved step. The count rises
    // when the service receives the request, so the busy check is needed as well to know that the
    // page has dealt with the answer.
    ASSERT_TRUE(waitUntil([&] { return count("GET", todayPath) == 2 && !page->model()->busy(); }));
    // Reloading the day must not throw the student back to the front of the card.
    ASSERT_NE(waitFor(*page, "instructionFace"), nullptr);

    QTest::mouseClick(find<QPushButton>(*page, "backToTaskButton"), Qt::LeftButton);
    ASSERT_NE(waitFor(*page, "frontFace"), nullptr);
}

TEST_F(TodayPageViewTest, TheCorrectionSheetSendsATrimmedNote) {
    serveDay(day([](QJsonObject& m) { setQueue(m, 1); }));
    auto page = showPage();
    ASSERT_NE(waitFor(*page, "notRightButton"), nullptr);
    QTest::mouseClick(find<QPushButton>(*page, "notRightButton"), Qt::LeftButton);
    auto* editor = waitFor<QPlainTextEdit>(*page, "correctionEditor");
    ASSERT_NE(editor, nullptr);
    auto* send = find<QPushButton>(*page, "sendCorrectionButton");
    EXPECT_FALSE(send->isEnabled());
    // Blank text counts as no note: three spaces leave the button disabled, and the first real
    // words enable it.
    QTest::keyClicks(editor, QStringLiteral("   "));
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClicks(editor, QStringLiteral("Wrong subject"));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(page->findChildren<QPushButton*>(QStringLiteral("swapReasonButton")).size(), 5);

    // This failure is used up by one request. The sheet has to stay open with the service's
    // message and the typed text, so that nothing needs typing again.
    service().enqueue("POST", correctPath, ScriptedReply::json(500, R"({"message": "Not now"})"));
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return text(*page, "correctionErrorLabel") == QStringLiteral("Not now"); }));
    // The editor keeps the leading spaces; trimming applies to the note that is sent, which is
    // checked at the end of the test.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("   Wrong subject"));

    // The swap answer is the bare day, without the "today" wrapper that the bootstrap answer has.
    service().enqueue("POST", swapPath, ScriptedReply::json(200, bytes(day())));
    // The index counts from zero, so this is the fourth of the five reasons, and the request must
    // carry its code. Changing the order of the reasons means changing this index.
    QTest::mouseClick(page->findChildren<QPushButton*>(QStringLiteral("swapReasonButton")).at(3),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return find(*page, "correctionSheet") == nullptr; }));
    EXPECT_EQ(lastBody("POST", swapPath).value(QStringLiteral("reason")).toString(),
              QStringLiteral("too_hard_right_now"));
    // The correction was refused, but its body was still recorded, so the trimmed note can be read
    // here.
    EXPECT_EQ(lastBody("POST", correctPath).value(QStringLiteral("note")).toString(),
              QStringLiteral("Wrong subject"));
}

// A correction whose connection drops is said once, where the student is: in the sheet while it
// is open, then under the mission card once the sheet is closed.
TEST_F(TodayPageViewTest, ADroppedCorrectionIsSaidOnceWhereTheStudentIs) {
    serveDay(day([](QJsonObject& m) { setQueue(m, 1); }));
    // Both rounds expect the same outcome, whether the connection drops before or after the
    // service has read the request. Each round opens its own page, while the service's request log
    // runs on.
    for (const auto when : {testsupport::Hangup::beforeReading, testsupport::Hangup::afterReading}) {
        SCOPED_TRACE(when == testsupport::Hangup::beforeReading ? "before reading" : "after reading");
        auto page = showPage();
        ASSERT_NE(waitFor(*page, "notRightButton"), nullptr);
        QTest::mouseClick(find<QPushButton>(*page, "notRightButton"), Qt::LeftButton);
        auto* editor = waitFor<QPlainTextEdit>(*page, "correctionEditor");
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, QStringLiteral("Wrong subject"));
        service().enqueue("POST", correctPath, ScriptedReply::hangUp(when));
        // Taken before the click because the log still holds the previous round's request. Exactly
        // one more is expected afterwards, which also proves that the dropped request is not sent
        // again.
        const size_t sent = count("POST", correctPath);
        QTest::mouseClick(find<QPushButton>(*page, "sendCorrectionButton"), Qt::LeftButton);
        QLabel* inSheet = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            inSheet = find<QLabel>(*page, "correctionErrorLabel");
            return inSheet && inSheet->isVisible() && !inSheet->text().isEmpty();
        }));
        EXPECT_EQ(count("POST", correctPath), sent + 1);
        // The text is copied now because the label belongs to the sheet, which is closed further
        // down.
        const QString failure = inSheet->text();
        // Where the failure shows, by the labels' names.
        const auto saidAt = [&] {
            QStringList where;
            for (QLabel* label : page->findChildren<QLabel*>())
                if (label->isVisible() && label->text() == failure) where << label->objectName();
            return where.join(u',');
        };
        // Lets the page come to rest first, so that a second copy of the message appearing a
        // moment later would be caught too.
        testsupport::settle();
        EXPECT_EQ(saidAt().toStdString(), "correctionErrorLabel");
        testsupport::saveScreenshot(*page, QStringLiteral("today-correction-failed"));
        QTest::mouseClick(find<QPushButton>(*page, "cancelCorrectionButton"), Qt::LeftButton);
        // Cancelling moves the message from the sheet to the card, possibly not at once, so the
        // new place is polled for. On failure the output names where the text was last seen.
        ASSERT_TRUE(waitUntil([&] { return saidAt() == QStringLiteral("actionErrorLabel"); }))
            << saidAt().toStdString();
    }
}

TEST_F(TodayPageViewTest, HomeworkIsChosenThroughTheFilePicker) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("homework.txt"));
    testsupport::writeFile(path, "my homework");
    auto picker = std::make_unique<testsupport::FakeFilePicker>();
    // Ownership moves to Services below, so this plain pointer is kept to count the requests. It
    // must not be used after the picker is replaced at the end.
    auto* fake = picker.get();
    // The answers are handed out in order: no file for the first request, the homework file for
    // the second.
    fake->answer(std::nullopt);  // the first time the student cancels
    fake->answer(path);
    platform::Services::instance().setFilePicker(std::move(picker));

    serveDay(day([](QJsonObject& m) {
        setQueue(m, 0);
        editMission(m, [](QJsonObject& mission) {
            // These two values make the main button an upload button: the launch kind selects
            // uploading, and homework that is already uploaded turns its label into REPLACE
            // HOMEWORK.
            setPath(mission, QStringLiteral("launch"), QStringLiteral("kind"),
                    QStringLiteral("school_upload"));
            setPath(mission, QStringLiteral("completion"), QStringLiteral("homeworkUploaded"), true);
        });
    }));
    service().on("POST", workContextPath,
                 ScriptedReply::json(200, bytes(QJsonObject{{QStringLiteral("context"), workContext()}})));
    service().on(
        "POST", uploadPath,
        ScriptedReply::json(
            200, bytes(QJsonObject{{QStringLiteral("completion"), object(servicetest::completionRecordJson)},
                                   {QStringLiteral("filename"), QStringLiteral("h.txt")}})));
    auto page = showPage();
    auto* primary = waitFor<QPushButton>(*page, "primaryButton");
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->text(), QStringLiteral("REPLACE HOMEWORK"));
    QTest::mouseClick(primary, Qt::LeftButton);
    // Waiting for the importer to close as well shows that the cancelled choice has been handled,
    // so the zero uploads checked next mean something.
    ASSERT_TRUE(waitUntil([&] { return fake->requests() == 1 && !page->model()->showingFileImporter(); }));
    EXPECT_EQ(count("POST", uploadPath), 0u);

    // Looked up again because the page may have rebuilt its card since the first click.
    QTest::mouseClick(find<QPushButton>(*page, "primaryButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return count("POST", uploadPath) == 1 && !page->model()->busy(); }));
    // Compares the content of the multipart part named "file" with what was written to disk, so
    // the chosen file itself must have been sent.
    EXPECT_EQ(service().requests("POST", uploadPath).front().part("file")->content, "my homework");
    // Services is shared by the whole process, so the fake is taken out before later tests run.
    platform::Services::instance().setFilePicker(nullptr);
}

TEST_F(TodayPageViewTest, SignedOutAndFailedDaysSayWhatToDo) {
    // Has to come before the page opens, so that its first load finds no session.
    signOutLocally();
    auto page = showPage();
    ASSERT_NE(waitFor(*page, "signedOutPanel"), nullptr);
    QTest::mouseClick(find<QPushButton>(*page, "signInButton"), Qt::LeftButton);
    // Comparing the whole list also proves that the login was opened just once.
    EXPECT_EQ(m_opened, QStringList{QStringLiteral("/native-login")});

    // Stores a session directly, standing in for a completed login; the page notices it on the
    // next refresh.
    KeyStore::saveSessionToken(servicetest::sessionToken);
    // Queued for one request, so it comes before the standing sample day from SetUp. Refresh gets
    // the 503, and trying again gets the normal day.
    service().enqueue("GET", todayPath, ScriptedReply::json(503, R"({"message": "Service unavailable"})"));
    QTest::mouseClick(find<QPushButton>(*page, "refreshButton"), Qt::LeftButton);
    ASSERT_NE(waitFor(*page, "messagePanel"), nullptr);
    EXPECT_EQ(text(*page, "messageTitleLabel"), QStringLiteral("Today did not load."));
    EXPECT_EQ(text(*page, "messageTextLabel"), QStringLiteral("Service unavailable"));
    QTest::mouseClick(find<QPushButton>(*page, "tryAgainButton"), Qt::LeftButton);
    ASSERT_NE(waitFor(*page, "missionDeck"), nullptr);
}

}  // namespace
