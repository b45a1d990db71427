// Keyboard focus through requests and file dialogs on the tool pages, on a real X server with a
// window manager, where focus and window activation are real.
#include "tools/NativeAudioNotesPage.h"
#include "tools/NativeAudioNotesPageModel.h"
#include "tools/NativeCASLogPage.h"
#include "tools/NativeCASLogPageModel.h"
#include "tools/NativeCameraFeedbackPage.h"
#include "tools/NativeCameraFeedbackPageModel.h"
#include "tools/NativeCASProjectPage.h"
#include "tools/NativeCASProjectPageModel.h"
#include "tools/NativeDraftEditorPage.h"
#include "tools/NativeDraftEditorPageModel.h"

#include "brand/BrandFocusRing.h"
#include "brand/BrandKeyboard.h"
#include "common/Clock.h"
#include "platform/FilePicker.h"
#include "platform/Services.h"
#include "platform/TextRecognizer.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "BusyFocus.h"
#include "FakeAudioRecorder.h"
#include "FakeFilePicker.h"
#include "FileDialogByKeys.h"
#include "FocusWhenShown.h"
#include "Screenshot.h"
#include "TestFiles.h"
#include "TestImages.h"
#include "ServiceTest.h"
#include "X11TestDisplay.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace servicetest;
using testsupport::focusName;
using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// Fixture for tests that need true window activation. The suite starts only on the xcb platform
// with a window manager running; each test then shows its page through showActive, and puts the
// focus on a control through focus before it presses a key. Replacements for the clock, recorder,
// recognizer and picker live in process-wide objects, so TearDown removes them whichever test set
// them.
class ToolsFocusWindow : public ServiceTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    }
    void TearDown() override {
        // The audio notes case installs a clock that reads m_now through this fixture. It has to
        // go before the fixture does, or a later reading would use a destroyed object.
        common::Clock::resetForTesting();
        platform::Services::instance().setAudioRecorder(nullptr);
        platform::Services::instance().setTextRecognizer(nullptr);
        platform::Services::instance().setFilePicker(nullptr);
        ServiceTest::TearDown();
    }
    static void showActive(QWidget& page) {
        page.resize(820, 500);
        page.show();
        // winId() creates the native window if there is none yet. X window ids fit in 32 bits,
        // hence the cast. Returning only once the window is active matters because key presses
        // sent through the X server go to whatever holds the focus there.
        ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
    }
    // The focus on `control` as the student's Tab puts it there, once they could press it: shown
    // in the active window, the page's pending work done (`pageIsIdle`, when given).
    [[nodiscard]] static ::testing::AssertionResult focus(QWidget* control,
                                                          const std::function<bool()>& pageIsIdle = {}) {
        return testsupport::focusWhenShown(control, pageIsIdle);
    }
    NativeWorkspaceNavigation m_navigation;
    // The time the fake clock reports. The audio notes case moves it from 1000 to 6000 between
    // start and stop, so that the recording has a length without any real waiting.
    qint64 m_now = 1000;
};

// Reads the same paragraph on every page.
class ParagraphRecognizer final : public platform::TextRecognizer {
public:
    // The image is ignored. The boxes are fractions between 0 and 1: the first line spans 0.30 to
    // 0.35 from one edge and the second begins at 0.36, close enough to look like neighbouring
    // lines of one paragraph.
    std::vector<platform::RecognizedLine> recognize(const QImage&) override {
        return {{QStringLiteral("Most students agree that homework helps them revise."), QRectF(0.1, 0.3, 0.8, 0.05)},
                {QStringLiteral("The survey asked two classes in the spring term."), QRectF(0.1, 0.36, 0.8, 0.05)}};
    }
};

// A button that starts a request: the page made ready to press it, the request it sends (held
// by the test) and what the button says meanwhile.
struct BusyCase {
    // Also names the screenshots, with spaces turned into dashes: "CAS log save" gives
    // "busy-CAS-log-save".
    const char* name;
    // The path the button posts to. The held reply is queued for it, and the requests sent to it
    // are counted.
    const char* path;
    const char* button;
    const char* busyCaption;
    // Returns the page not yet shown, filled in far enough for the button to become enabled.
    std::function<std::unique_ptr<QWidget>(NativeWorkspaceNavigation&)> open;
};

TEST_F(ToolsFocusWindow, WhileItsRequestRunsTheButtonKeepsTheFocusAndIgnoresPresses) {
    // The answers to GET requests are registered before any row opens its page, so a page that
    // asks for projects or subjects finds them ready.
    service().on("GET", "/api/cas/projects",
                 ScriptedReply::json(200, R"({"projects": [{"id": "p1", "title": "Choir",
                   "strands": ["creativity"], "stage": "action", "start_date": "2026-01-05"}]})"));
    // Shared by the save and suggest rows, which press different buttons on the same filled-in
    // form.
    const auto casLog = [](NativeWorkspaceNavigation& navigation) -> std::unique_ptr<QWidget> {
        auto page = std::make_unique<NativeCASLogPage>(navigation);
        page->model().setSentence(QStringLiteral("Led the beach clean-up. Forty bags collected."));
        page->model().setStrand(CASStrand::service);
        return page;
    };
    service().on("GET", "/api/native/subjects", ScriptedReply::json(200, R"({"subjects": ["biology"]})"));
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("essay.pdf"));
    testsupport::writeFile(pdf, "%PDF-1.4 draft");
    const std::vector<BusyCase> cases{
        {"Draft review", "/api/feedback", "reviewButton", "Reviewing…",
         [pdf](NativeWorkspaceNavigation& navigation) -> std::unique_ptr<QWidget> {
             // The choice must be scripted before choosePDF asks for a file. That task is not
             // awaited here; the loop below waits for the review button to become enabled instead.
             testsupport::answerNextFileChoice(pdf);
             auto page = std::make_unique<NativeDraftEditorPage>(navigation);
             (void)page->model().choosePDF(page.get());
             return page;
         }},
        {"CAS log save", "/api/cas/experiences", "saveButton", "Saving…", casLog},
        {"CAS log suggest", "/api/cas/ai/suggest-lo", "suggestButton", "Suggesting…", casLog},
        {"Draft recheck of an unchanged draft", "/api/feedback", "recheckButton", "Rechecking…",
         [pdf, this](NativeWorkspaceNavigation& navigation) -> std::unique_ptr<QWidget> {
             testsupport::answerNextFileChoice(pdf);
             auto page = std::make_unique<NativeDraftEditorPage>(navigation);
             // The recheck button needs a finished review, so this row runs a whole one first. Its
             // reply is queued before upload() sends the request, and each step is awaited because
             // the next builds on it.
             service().enqueue("POST", QStringLiteral("/api/feedback"),
                               ScriptedReply::json(200, R"({"criteria": [], "reviewId": "r1",
                                                            "documentText": "My essay."})"));
             testsupport::await(page->model().loadSubjects());
             testsupport::await(page->model().choosePDF(page.get()));
             // This already posts to /api/feedback once, so the request count for this row is
             // above zero before the button is pressed.
             testsupport::await(page->model().upload());
             return page;
         }},
        {"Camera feedback", "/api/native/camera-feedback", "getFeedbackButton", "Getting feedback…",
         [&folder](NativeWorkspaceNavigation& navigation) -> std::unique_ptr<QWidget> {
             platform::Services::instance().setTextRecognizer(std::make_unique<ParagraphRecognizer>());
             // A blank picture is enough, as the words come from ParagraphRecognizer; it only has
             // to be an image file that can be read.
             QImage image(300, 40, QImage::Format_RGB32);
             image.fill(Qt::white);
             const QString photo = folder.filePath(QStringLiteral("page.png"));
             testsupport::writeFile(photo, testsupport::encoded(image, "PNG"));
             auto picker = std::make_unique<testsupport::FakeFilePicker>();
             // The answer is set while the test still owns the picker; after the move below this
             // pointer is empty.
             picker->answerFiles({photo});
             platform::Services::instance().setFilePicker(std::move(picker));
             auto page = std::make_unique<NativeCameraFeedbackPage>(navigation);
             testsupport::await(page->model().chooseImages(nullptr));
             return page;
         }},
        {"Audio notes", "/api/native/audio-notes", "makeNotesButton", "Turning into notes…",
         [this](NativeWorkspaceNavigation& navigation) -> std::unique_ptr<QWidget> {
             // The recorder and the clock are both replaced before the page exists, so the whole
             // recording runs on the fakes.
             platform::Services::instance().setAudioRecorder(std::make_unique<testsupport::FakeAudioRecorder>());
             common::Clock::setMonotonicForTesting([this] { return m_now; });
             auto page = std::make_unique<NativeAudioNotesPage>(navigation);
             testsupport::await(page->model().startRecording());
             m_now += 5000;
             page->model().stopRecording();
             return page;
         }},
        {"CAS project create", "/api/cas/projects", "createProjectButton", "Saving…",
         [](NativeWorkspaceNavigation& navigation) -> std::unique_ptr<QWidget> {
             auto page = std::make_unique<NativeCASProjectPage>(navigation);
             // Opens the form for a new project; the title is then filled in for the create button
             // to send.
             page->model().setCreating(true);
             page->model().setTitle(QStringLiteral("Reading buddies"));
             return page;
         }},
    };
    for (const BusyCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> page = row.open(m_navigation);
        const auto held = std::make_shared<ReplyGate>();
        // Queued only after the page is open, because the recheck row posts to the same path while
        // opening and must get its own 200 reply. The failure status lets the end of the loop
        // check that the student can try again.
        service().enqueue("POST", QString::fromLatin1(row.path), ScriptedReply::json(500, "{}").heldBy(held));
        showActive(*page);
        QPushButton* button = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // Found again on each try, since a page may replace its buttons while it loads.
            button = page->findChild<QPushButton*>(QString::fromLatin1(row.button));
            return button && button->isVisible() && button->isEnabled();
        }));
        testsupport::settle();
        ASSERT_TRUE(focus(button));
        // A fatal failure inside a helper returns only from that helper; the macro makes it stop
        // the test too. The lambda gives the helper the number of requests sent, which shows
        // whether further presses reached the service.
        ASSERT_NO_FATAL_FAILURE(testsupport::pressAndExpectTheFocusStaysWhileItRuns(button, *held, [&] {
            return service().requests("POST", QString::fromLatin1(row.path)).size();
        }));
        // The captions hold an ellipsis character, so they are read as UTF-8 and not as Latin-1
        // like the plain names.
        EXPECT_EQ(button->text(), QString::fromUtf8(row.busyCaption));
        EXPECT_TRUE(BrandKeyboard::isBusy(button));
        testsupport::saveScreenshotsAtBothSizes(*page,
                                                QStringLiteral("busy-") + QString::fromLatin1(row.name).replace(u' ', u'-'));

        // It failed: the focus is on the button (or its new copy), ready to try again.
        held->release();
        // The button is matched by name because the old pointer may be gone if the page made a new
        // copy. The name is compared first, so focusWidget() is used only once something has the
        // focus. The wait also lasts until no widget called focusMark is left on the page.
        ASSERT_TRUE(waitUntil([&] {
            return focusName() == QLatin1String(row.button) && QApplication::focusWidget()->isEnabled() &&
                   !page->findChild<QWidget*>(QStringLiteral("focusMark"));
        })) << focusName().toStdString();
    }
}

TEST_F(ToolsFocusWindow, AfterChoosePDFTheWindowIsActiveWithTheFocusOnTheButton) {
    // The real Qt dialog is a window of its own, so activation truly leaves the page and has to
    // come back.
    platform::Services::instance().setFilePicker(platform::makeQtFilePicker());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    const QString pdf = QDir(documents).filePath(QStringLiteral("essay.pdf"));
    {
        // The inner block closes the file, so its content is written before the dialog opens.
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 draft");
    }
    service().on("GET", "/api/native/subjects",
                 ScriptedReply::json(200, R"({"subjects": ["biology", "english_a_lang_lit"]})"));
    NativeDraftEditorPage page(m_navigation);
    showActive(page);
    QPushButton* choose = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        choose = page.findChild<QPushButton*>(QStringLiteral("choosePDFButton"));
        return choose && choose->isVisible();
    }));
    testsupport::settle();
    // Kept to show at the end that no key pressed on the way changed the level.
    const QString level = page.model().level();
    ASSERT_TRUE(focus(choose));
    QTest::keyClick(choose, Qt::Key_Space);
    QFileDialog* dialog = nullptr;
    // Waiting for the dialog to be active as well as visible matters, since its name field can
    // take the focus only then.
    ASSERT_TRUE(waitUntil([&] {
        dialog = page.findChild<QFileDialog*>(QStringLiteral("filePickerDialog"));
        return dialog && dialog->isVisible() && dialog->isActiveWindow();
    }));
    // The student types the file's path and presses Return.
    auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(typed, nullptr);
    ASSERT_TRUE(waitUntil([&] { return typed->hasFocus(); }));
    // A full path makes the result independent of the folder the dialog happens to open in. The
    // text is set directly; Return is the key that accepts it.
    typed->setText(pdf);
    QTest::keyClick(typed, Qt::Key_Return);

    // The steps are waited for in turn: the model has the path, the window is active again, and
    // the focusMark widget is gone. Checking the focus sooner could catch it on its way back.
    ASSERT_TRUE(waitUntil([&] { return page.model().sourcePath() == pdf; }));
    EXPECT_TRUE(waitUntil([&] { return page.isActiveWindow(); }));
    ASSERT_TRUE(waitUntil([&] { return !page.findChild<QWidget*>(QStringLiteral("focusMark")); }));
    testsupport::settle();
    // The button now names the file, and has the focus; a key goes to it, not to a level.
    EXPECT_EQ(focusName(), QStringLiteral("choosePDFButton"));
    // Read from the application and not from the earlier pointer, which may be stale if the page
    // rebuilt the button to show the file name.
    auto* chosen = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->text(), QStringLiteral("essay.pdf"));
    EXPECT_EQ(BrandFocusRing::target(), chosen);
    EXPECT_EQ(page.model().level(), level);
    testsupport::saveScreenshot(page, QStringLiteral("draft-editor-after-choose-pdf"));
}

// The CAS form changes in place: a strand or an outcome chosen with Space through the X server
// keeps its button and the focus, and shows it is chosen.
TEST_F(ToolsFocusWindow, CASStrandsAndOutcomesChosenByKeysKeepTheirButtonsAndTheFocus) {
    NativeCASLogPage page(m_navigation);
    showActive(page);
    struct Row {
        const char* button;
        // Asks the model, so a button that only looks pressed does not pass.
        std::function<bool()> chosen;
    };
    const std::vector<Row> table{
        {"serviceStrandButton", [&] { return page.model().strand() == CASStrand::service; }},
        {"outcome2Button", [&] { return page.model().outcomes().contains(2); }},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.button);
        // A QPointer turns null when its widget is deleted. That is how the check after the key
        // press can tell a kept button from a rebuilt one.
        QPointer<QPushButton> button;
        ASSERT_TRUE(waitUntil([&] {
            button = page.findChild<QPushButton*>(QString::fromLatin1(row.button));
            return button && button->isVisible();
        }));
        testsupport::settle();
        ASSERT_TRUE(focus(button));
        // 0x20 is the X keysym for Space. Sent through the X server, it reaches the button only if
        // the focus is really there.
        testsupport::x11::pressChord({0x20});
        ASSERT_TRUE(waitUntil(row.chosen));
        testsupport::settle();
        ASSERT_TRUE(button) << "the button was rebuilt";
        EXPECT_EQ(QApplication::focusWidget(), button.data()) << focusName().toStdString();
        EXPECT_EQ(BrandFocusRing::target(), button.data());
    }
    EXPECT_TRUE(page.findChild<QPushButton*>(QStringLiteral("outcome2Button"))->isChecked());
    // Two buttons were pressed, a strand and an outcome, yet the label counts one: only outcomes
    // are included in it.
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("selectedCountLabel"))->text(),
              QStringLiteral("1 selected"));
    testsupport::saveScreenshot(page, QStringLiteral("cas-log-chosen-820"));
}

}  // namespace

namespace {

TEST_F(ToolsFocusWindow, ARecheckKeepsItsButtonBusyWithTheFocusAndTheSameButtonTakesTheNextReturn) {
    service().on("GET", "/api/native/subjects", ScriptedReply::json(200, R"({"subjects": ["biology"]})"));
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("essay.pdf"));
    testsupport::writeFile(pdf, "%PDF-1.4 draft");
    testsupport::answerNextFileChoice(pdf);
    // The same review answers all three posts in this test, so the draft stays unchanged and the
    // page keeps offering a recheck.
    const QByteArray reviewed = R"({"criteria": [{"name": "Knowledge", "score": 3, "score_max": 6,
        "verdict": "developing", "finding": "Names the theory.", "suggestion": "Apply it."}],
        "reviewId": "r1", "documentText": "My essay."})";
    service().enqueue("POST", QStringLiteral("/api/feedback"), ScriptedReply::json(200, reviewed));
    NativeDraftEditorPage page(m_navigation);
    // The first review is completed before the page is shown. It accounts for the first of the
    // requests counted below.
    testsupport::await(page.model().loadSubjects());
    testsupport::await(page.model().choosePDF(&page));
    testsupport::await(page.model().upload());
    showActive(page);
    // Stays null-safe if the page deletes the button, which lets the test prove later that the
    // same one survived.
    QPointer<QPushButton> recheck;
    ASSERT_TRUE(waitUntil([&] {
        recheck = page.findChild<QPushButton*>(QStringLiteral("recheckButton"));
        return recheck && recheck->isVisible() && recheck->isEnabled();
    }));
    testsupport::settle();
    ASSERT_TRUE(focus(recheck));

    // The draft is unchanged: Return rechecks it, and while the answer is held the button is
    // busy with the focus; more Returns send nothing.
    const auto held = std::make_shared<ReplyGate>();
    service().enqueue("POST", QStringLiteral("/api/feedback"), ScriptedReply::json(200, reviewed).heldBy(held));
    testsupport::x11::pressChord({testsupport::x11::keyReturn});
    // Once the gate is waiting, the request has arrived and its answer is held back, so the checks
    // that follow run while the recheck is in progress.
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    EXPECT_TRUE(BrandKeyboard::isBusy(recheck));
    EXPECT_EQ(recheck->text(), QStringLiteral("Rechecking…"));
    // Both reach the button while the answer is still held.
    ASSERT_TRUE(testsupport::x11::pressChordOn(recheck, {testsupport::x11::keyReturn}));
    ASSERT_TRUE(testsupport::x11::pressChordOn(recheck, {testsupport::x11::keyReturn}));
    testsupport::settle();
    EXPECT_EQ(QApplication::focusWidget(), recheck.data()) << focusName().toStdString();
    // Two is the first upload plus one recheck. Had the two extra Returns each sent a request, the
    // count would be four.
    EXPECT_EQ(service().requests("POST", QStringLiteral("/api/feedback")).size(), 2u);

    // The new review arrives: the same button, no longer busy, keeps the focus and takes the next Return.
    held->release();
    // Loading ends in the model first; settling then gives the page time to update, so a replaced
    // button would show up as a null pointer below.
    ASSERT_TRUE(waitUntil([&] { return !page.model().isLoading(); }));
    testsupport::settle();
    ASSERT_TRUE(recheck) << "the recheck button was replaced";
    EXPECT_FALSE(BrandKeyboard::isBusy(recheck));
    EXPECT_EQ(recheck->text(), QStringLiteral("Recheck draft"));
    EXPECT_EQ(QApplication::focusWidget(), recheck.data()) << focusName().toStdString();
    // The next reply has to be queued before Return sends the request that uses it.
    service().enqueue("POST", QStringLiteral("/api/feedback"), ScriptedReply::json(200, reviewed));
    testsupport::x11::pressChord({testsupport::x11::keyReturn});
    // The third request is the upload, the held recheck and this one together, which proves the
    // button works again after being busy.
    EXPECT_TRUE(waitUntil([&] { return service().requests("POST", QStringLiteral("/api/feedback")).size() == 3u; }));
    // Lets the last answer arrive before the screenshots are taken and the page is destroyed.
    EXPECT_TRUE(waitUntil([&] { return !page.model().isLoading(); }));
    testsupport::saveScreenshotsAtBothSizes(page, QStringLiteral("draft-editor-rechecked"));
}

}  // namespace
