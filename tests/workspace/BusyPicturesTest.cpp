// Pictures of the pages while a request runs, after one failed again and as a question arrives,
// in the workspace at a common laptop size and at the smallest window, on a real X server: the
// busy control shows its work whole and in view.
#include "app/NativeStudentFeaturesView.h"
#include "brand/BrandKeyboard.h"
#include "platform/Services.h"

#include "FakeFilePicker.h"
#include "FocusWhenShown.h"
#include "Screenshot.h"
#include "TestFiles.h"
#include "WorkspaceFixture.h"
#include "WorkspaceOnScreen.h"
#include "X11TestDisplay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using namespace workspacetest;

// Drives four workspace pages by keyboard against scripted service replies and photographs them at
// chosen moments. A test scripts its replies before it shows the page, with the reply of interest
// held by a gate. It then presses a control, waits until the gate reports a waiting request, calls
// picture and releases the gate. Because picture examines whatever widget has the focus, a press
// has to leave the focus on the control under test. The suite runs once for each Size.
const QByteArray mcqCatalog = R"({"subjects": [{"id": "bio", "label": "Biology", "papers": [
  {"paper": "paper1", "levels": ["HL"], "style": "mcq", "durationMin": 60, "totalMarks": 40,
   "blurb": "Multiple choice."}]}]})";
const QByteArray mcqQuestion = R"({"questionId": "m-1", "subject": "bio", "paper": "paper1", "level": "HL",
  "style": "mcq", "commandTerm": "Identify", "marks": 1, "topic": "Enzymes",
  "prompt": "Which factor denatures an enzyme?", "difficulty": 1,
  "options": ["Low temperature", "High temperature", "Substrate"], "markSchemeToken": "t"})";
const QByteArray reminders = R"({"reminders": [], "subjects": [
  {"id": "english_a_lit", "label": "English A: Literature"}, {"id": "history", "label": "History"}]})";
// Sent with status 500, so the page takes its error path once the reply is let through.
const QByteArray failed = R"({"message": "The service is resting."})";

// The name ends the screenshot's file name and also selects the test's suffix at the foot of the
// file, so a change here has to be matched there.
struct Size {
    const char* name;
    QSize size;
};

class BusyPictures : public WorkspaceTest, public testing::WithParamInterface<Size> {
protected:
    static void SetUpTestSuite() {
        // The window manager and the focus checks need a real X connection; another Qt platform
        // plugin, such as offscreen, stops the setup here.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    }
    void SetUp() override {
        WorkspaceTest::SetUp();
        // The default locale is process-wide state, so TearDown puts the C locale back for
        // whatever test runs next.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        // Services outlives the test, so a picker installed for one test is removed before the
        // next one starts.
        platform::Services::instance().setFilePicker(nullptr);
        QLocale::setDefault(QLocale::c());
        WorkspaceTest::TearDown();
    }

    std::unique_ptr<NativeStudentFeaturesView> show(NativeWorkspaceTab tab, const char* ready) {
        return showOnScreen(m_navigation, tab, GetParam().size, ready);
    }
    static QWidget* visible(QWidget* root, const char* name) { return visibleChild(root, name); }
    static void press(QWidget* root, const char* name) { pressWithSpace(root, name); }
    // The picture, once the control with the focus is whole: as wide as its text and work
    // need, and inside the window.
    void picture(NativeStudentFeaturesView& view, const QString& name) {
        // Geometry and focus are read only after the page settles, since a layout still pending
        // would give stale sizes.
        testsupport::settle();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << name.toStdString();
        // Only buttons that carry their own text are measured against their size hint; fields and
        // buttons with an empty text skip this and get just the window check.
        if (auto* button = qobject_cast<QAbstractButton*>(focused); button && !button->text().isEmpty()) {
            EXPECT_GE(button->width(), button->sizeHint().width()) << name.toStdString();
        }
        // The control's corner is mapped into the view's coordinates, so the whole rectangle is
        // compared. In a view 560 high, a control 36 high at y=540 would end at 576 and fail.
        const QRect inWindow(focused->mapTo(&view, QPoint(0, 0)), focused->size());
        EXPECT_TRUE(view.rect().contains(inWindow)) << name.toStdString();
        // The size is appended to keep the runs apart, as in busy-draft-reviewing-820x560.
        testsupport::saveScreenshot(view, name + u'-' + QString::fromLatin1(GetParam().name));
    }
};

TEST_P(BusyPictures, RemindersSavingThenRetryingThenFailedAgain) {
    const QString path = QStringLiteral("/api/native/reminders");
    const auto created = std::make_shared<ReplyGate>();
    service().enqueue("GET", path, ScriptedReply::json(200, reminders));
    service().on("POST", path, ScriptedReply::json(201, "{}").heldBy(created));
    // This second list is for the read that follows the save. Were it still queued, the reopened
    // page would receive it instead of the 500 and show no tryAgainButton.
    service().enqueue("GET", path, ScriptedReply::json(200, reminders));
    auto view = show(NativeWorkspaceTab::reminders, "titleField");
    auto* title = qobject_cast<QLineEdit*>(visible(view.get(), "titleField"));
    ASSERT_TRUE(testsupport::focusWhenShown(title));
    QTest::keyClicks(title, QStringLiteral("Read chapter 4"));
    // A fatal failure inside a helper returns only from that helper; the wrapper makes it end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(press(view.get(), "saveReminderButton"));
    ASSERT_TRUE(waitUntil([&] { return created->isWaiting(); }));
    // Proves that the focus stayed on a control marked busy, so the picture cannot show an idle
    // one.
    ASSERT_TRUE(BrandKeyboard::isBusy(QApplication::focusWidget()));
    picture(*view, QStringLiteral("busy-reminders-saving"));
    created->release();
    ASSERT_TRUE(waitUntil([&] { return visible(view.get(), "savedLabel") != nullptr; }));
    // The old view is destroyed first because the assignment below builds the new one before it
    // drops the old, and both would share m_navigation for a while.
    view.reset();

    // Opened again with the service resting: Try again runs, then fails again.
    service().enqueue("GET", path, ScriptedReply::json(500, failed));
    // The first failure is answered at once to bring up tryAgainButton; only the second is held,
    // which keeps the retry running for its picture.
    const auto retried = std::make_shared<ReplyGate>();
    service().enqueue("GET", path, ScriptedReply::json(500, failed).heldBy(retried));
    view = show(NativeWorkspaceTab::reminders, "tryAgainButton");
    ASSERT_NO_FATAL_FAILURE(press(view.get(), "tryAgainButton"));
    ASSERT_TRUE(waitUntil([&] { return retried->isWaiting(); }));
    picture(*view, QStringLiteral("busy-reminders-retrying"));
    retried->release();
    ASSERT_TRUE(waitUntil([&] { return visible(view.get(), "triesLabel") != nullptr; }));
    picture(*view, QStringLiteral("busy-reminders-failed-again"));
}

TEST_P(BusyPictures, StudyQuestionThenMarking) {
    service().on("GET", QStringLiteral("/api/native/study/catalog"), ScriptedReply::json(200, mcqCatalog));
    service().on("POST", QStringLiteral("/api/exam/question"), ScriptedReply::json(200, mcqQuestion));
    const auto marked = std::make_shared<ReplyGate>();
    service().on("POST", QStringLiteral("/api/exam/grade"),
                 ScriptedReply::json(200, R"({"correct": true})").heldBy(marked));
    auto view = show(NativeWorkspaceTab::study, "subjectCardButton");
    // Each press reveals the control that the next one needs, so the order matters.
    for (const char* step : {"subjectCardButton", "paperRowButton", "practiceModeButton"})
        ASSERT_NO_FATAL_FAILURE(press(view.get(), step));
    ASSERT_NO_FATAL_FAILURE(press(view.get(), "getQuestionButton"));
    // The question's reply is not held; its arrival is recognised by the focus landing on the
    // first option.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == visible(view.get(), "option0Button"); }));
    picture(*view, QStringLiteral("busy-study-question"));
    // Space on the focused option is enough to send the answer for marking; no separate submit is
    // pressed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return marked->isWaiting(); }));
    picture(*view, QStringLiteral("busy-study-marking"));
    marked->release();
}

TEST_P(BusyPictures, DraftReviewing) {
    // Declared before the view, so the folder and its file are removed only after the view is
    // gone.
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("essay.pdf"));
    testsupport::writeFile(pdf, "%PDF-1.4 draft");
    // The choice has to be arranged before choosePDFButton is pressed, as nobody is there to
    // answer a dialog.
    testsupport::answerNextFileChoice(pdf);
    service().on("GET", QStringLiteral("/api/native/subjects"),
                 ScriptedReply::json(200, R"({"subjects": ["english_a_lit", "history"]})"));
    const auto reviewed = std::make_shared<ReplyGate>();
    service().on("POST", QStringLiteral("/api/feedback"), ScriptedReply::json(500, failed).heldBy(reviewed));
    auto view = show(NativeWorkspaceTab::draftEditor, "choosePDFButton");
    ASSERT_NO_FATAL_FAILURE(press(view.get(), "choosePDFButton"));
    ASSERT_NO_FATAL_FAILURE(press(view.get(), "reviewButton"));
    ASSERT_TRUE(waitUntil([&] { return reviewed->isWaiting(); }));
    picture(*view, QStringLiteral("busy-draft-reviewing"));
    reviewed->release();
}

TEST_P(BusyPictures, AccountSavingUsername) {
    service().on("GET", QStringLiteral("/api/native/me"),
                 ScriptedReply::json(200, R"({"user": {"id": "u-1", "email": "mai.linh@school.org",
                                               "username": "mai_linh"}})"));
    service().on("GET", QStringLiteral("/api/native/username/availability"),
                 ScriptedReply::json(200, R"({"available": true})"));
    const auto claimed = std::make_shared<ReplyGate>();
    service().on("POST", QStringLiteral("/api/native/username"), ScriptedReply::json(500, failed).heldBy(claimed));
    auto view = show(NativeWorkspaceTab::account, "usernameField");
    auto* field = qobject_cast<QLineEdit*>(visible(view.get(), "usernameField"));
    // Typing waits for the loaded name, otherwise the profile's reply could land on top of the
    // typed text.
    ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("mai_linh"); }));
    ASSERT_TRUE(testsupport::focusWhenShown(field));
    // With the old name selected, typing replaces it; otherwise the field would hold both names
    // joined.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("mai_new"));
    ASSERT_NO_FATAL_FAILURE(press(view.get(), "saveUsernameButton"));
    ASSERT_TRUE(waitUntil([&] { return claimed->isWaiting(); }));
    picture(*view, QStringLiteral("busy-account-saving"));
    claimed->release();
}

// Two sizes and four tests make eight runs.
INSTANTIATE_TEST_SUITE_P(Sizes, BusyPictures,
                         testing::Values(Size{"1366x768", QSize(1366, 768)}, Size{"820x560", QSize(820, 560)}),
                         [](const testing::TestParamInfo<Size>& size) {
                             // Any size other than 820x560 is called Laptop, so a third entry
                             // needs its own branch: GoogleTest rejects duplicate parameter names.
                             return std::string(size.param.name) == "820x560" ? "Smallest" : "Laptop";
                         });

}  // namespace
