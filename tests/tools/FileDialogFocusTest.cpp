// The tool pages' file dialogs driven as a person drives them: Return on the opener, a path typed
// into the real dialog's file-name field and Return (or Escape), every key through the X server
// under the window manager; then the focus must show where the student sees it, for the toolkit,
// the window manager and the accessibility bus alike.
#include "tools/NativeCASLogPage.h"
#include "tools/NativeCASLogPageModel.h"
#include "tools/NativeCameraFeedbackPage.h"
#include "tools/NativeCameraFeedbackPageModel.h"
#include "tools/NativeDraftEditorPage.h"
#include "tools/NativeDraftEditorPageModel.h"

#include "platform/FilePicker.h"
#include "platform/Services.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "BusyFocus.h"
#include "FakeFilePicker.h"
#include "FileDialogByKeys.h"
#include "FocusWhenShown.h"
#include "ServiceTest.h"
#include "X11TestDisplay.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using namespace servicetest;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// A page with a control that opens a file dialog, and what the page takes from a choice.
struct OpenerCase {
    const char* name;
    const char* opener;  // the control's object name
    QString file;        // the file the student types, under the temporary home
    std::function<std::unique_ptr<QWidget>(NativeWorkspaceNavigation&)> open;
    std::function<std::optional<QString>(QWidget&)> taken;  // the file the page holds
    // The control that has the focus once the file is taken, when the opener gives way to it.
    const char* afterChoice = nullptr;
};

// The last photographed page the camera feedback page holds.
std::optional<QString> lastPhoto(QWidget& page) {
    const auto& pages = static_cast<NativeCameraFeedbackPage&>(page).model().pages();
    if (pages.empty()) return std::nullopt;
    return pages.back().path;
}

class ToolsFileDialogByKeys : public ServiceTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::readyForKeysAndTheBus()); }
    void SetUp() override {
        ServiceTest::SetUp();
        platform::Services::instance().setFilePicker(platform::makeQtFilePicker());
        service().on("GET", "/api/native/subjects",
                     ScriptedReply::json(200, R"({"subjects": ["biology", "english_a_lang_lit"]})"));
    }
    void TearDown() override {
        platform::Services::instance().setFilePicker(nullptr);
        ServiceTest::TearDown();
    }

    std::vector<OpenerCase> cases() {
        return {
            {"draft editor", "choosePDFButton", testsupport::fileToChoose(QStandardPaths::DocumentsLocation, QStringLiteral("essay.pdf")),
             [](NativeWorkspaceNavigation& navigation) -> std::unique_ptr<QWidget> {
                 return std::make_unique<NativeDraftEditorPage>(navigation);
             },
             [](QWidget& page) { return static_cast<NativeDraftEditorPage&>(page).model().sourcePath(); }},
            {"CAS log", "evidenceButton", testsupport::fileToChoose(QStandardPaths::PicturesLocation, QStringLiteral("beach.png")),
             [](NativeWorkspaceNavigation& navigation) -> std::unique_ptr<QWidget> {
                 return std::make_unique<NativeCASLogPage>(navigation);
             },
             [](QWidget& page) { return static_cast<NativeCASLogPage&>(page).model().evidencePath(); }},
            // The first page chosen: "Choose photos" gives way to "Add another page".
            {"camera feedback", "choosePhotosButton",
             testsupport::fileToChoose(QStandardPaths::PicturesLocation, QStringLiteral("page-one.png")),
             [](NativeWorkspaceNavigation& navigation) -> std::unique_ptr<QWidget> {
                 return std::make_unique<NativeCameraFeedbackPage>(navigation);
             },
             lastPhoto, "addPageButton"},
            {"camera feedback second page", "addPageButton",
             testsupport::fileToChoose(QStandardPaths::PicturesLocation, QStringLiteral("page-two.png")),
             [](NativeWorkspaceNavigation& navigation) -> std::unique_ptr<QWidget> {
                 return cameraPageWith({testsupport::fileToChoose(QStandardPaths::PicturesLocation,
                                                                  QStringLiteral("page-one.png"))},
                                       navigation);
             },
             lastPhoto},
            // The third page fills the list: "Add another page" gives way to "Get feedback".
            {"camera feedback last page", "addPageButton",
             testsupport::fileToChoose(QStandardPaths::PicturesLocation, QStringLiteral("page-three.png")),
             [](NativeWorkspaceNavigation& navigation) -> std::unique_ptr<QWidget> {
                 return cameraPageWith(
                     {testsupport::fileToChoose(QStandardPaths::PicturesLocation, QStringLiteral("page-one.png")),
                      testsupport::fileToChoose(QStandardPaths::PicturesLocation, QStringLiteral("page-two.png"))},
                     navigation);
             },
             lastPhoto, "getFeedbackButton"},
        };
    }

    // A camera feedback page that holds `photos` already (chosen through a canned picker).
    static std::unique_ptr<QWidget> cameraPageWith(const QStringList& photos, NativeWorkspaceNavigation& navigation) {
        auto picker = std::make_unique<testsupport::FakeFilePicker>();
        picker->answerFiles(photos);
        platform::Services::instance().setFilePicker(std::move(picker));
        auto page = std::make_unique<NativeCameraFeedbackPage>(navigation);
        testsupport::await(page->model().chooseImages(nullptr));
        platform::Services::instance().setFilePicker(platform::makeQtFilePicker());
        return page;
    }

    // The page shown and active, with the focus on its opener as Tab leaves it.
    static QWidget* showWithFocusOn(QWidget& page, const char* opener) {
        page.resize(820, 500);
        page.show();
        EXPECT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
        QWidget* control = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            control = page.findChild<QWidget*>(QString::fromLatin1(opener));
            return control && control->isVisible() && QApplication::activeWindow() == &page;
        }));
        if (!control) return nullptr;
        testsupport::settle();
        EXPECT_TRUE(testsupport::focusWhenShown(control));
        return control;
    }

    NativeWorkspaceNavigation m_navigation;
};

TEST_F(ToolsFileDialogByKeys, AChosenFileLeavesTheWindowActiveWithTheFocusShownOnItsOpener) {
    for (const OpenerCase& row : cases()) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> page = row.open(m_navigation);
        ASSERT_NE(showWithFocusOn(*page, row.opener), nullptr);
        QFileDialog* dialog = testsupport::openFileDialogWithReturn(*page);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(testsupport::chooseByTyping(dialog, row.file));
        ASSERT_TRUE(waitUntil([&] { return row.taken(*page) == row.file; }));

        // The opener names the file now, or gave way to the next control: the focus is there.
        const QLatin1String expected(row.afterChoice ? row.afterChoice : row.opener);
        const auto openerShown = [&]() -> QWidget* {
            QWidget* focused = QApplication::focusWidget();
            return focused && focused->objectName() == expected && focused->isVisible() ? focused : nullptr;
        };
        EXPECT_TRUE(waitUntil([&] { return openerShown() != nullptr; })) << testsupport::focusName().toStdString();
        QWidget* opener = openerShown() ? openerShown() : page->findChild<QWidget*>(expected);
        EXPECT_TRUE(testsupport::focusShowsOn(*page, opener));
        testsupport::saveScreenshotsAtBothSizes(
            *page, QStringLiteral("file-chosen-by-keys-") + QString::fromLatin1(row.name).replace(u' ', u'-'));
        // The next key acts where the student sees it.
        testsupport::x11::pressChord({testsupport::x11::keyTab});
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget() != opener; }));
        EXPECT_TRUE(testsupport::focusShowsOn(*page, QApplication::focusWidget()));
    }
}

TEST_F(ToolsFileDialogByKeys, ACancelledDialogLeavesTheWindowActiveWithTheFocusShownOnItsOpener) {
    for (const OpenerCase& row : cases()) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> page = row.open(m_navigation);
        QWidget* opener = showWithFocusOn(*page, row.opener);
        ASSERT_NE(opener, nullptr);
        const std::optional<QString> before = row.taken(*page);
        QPointer<QFileDialog> dialog = testsupport::openFileDialogWithReturn(*page);
        ASSERT_NE(dialog, nullptr);
        testsupport::cancelWithEscape();
        ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
        EXPECT_TRUE(testsupport::focusShowsOn(*page, opener));
        EXPECT_EQ(row.taken(*page), before);
    }
}

}  // namespace

namespace {

using testsupport::ScriptedReply;
using testsupport::waitUntil;

TEST_F(ToolsFileDialogByKeys, AnEvidenceUploadThatFailsLeavesTheFocusOnRetryEvidence) {
    service().on("POST", "/api/cas/experiences",
                 ScriptedReply::json(201, R"({"experience": {"id": "e-1", "title": "Coached", "strand": "service",
                     "learning_outcomes": [], "start_date": "2026-03-10", "status": "completed"}})"));
    service().on("POST", "/api/cas/evidence/upload", ScriptedReply::json(500, R"({"message": "Storage is down"})"));
    auto picker = std::make_unique<testsupport::FakeFilePicker>();
    picker->answer(testsupport::fileToChoose(QStandardPaths::PicturesLocation, QStringLiteral("beach.png")));
    platform::Services::instance().setFilePicker(std::move(picker));
    NativeCASLogPage page(m_navigation);
    page.model().setSentence(QStringLiteral("Led the beach clean-up. Forty bags collected."));
    page.model().setStrand(CASStrand::service);
    testsupport::await(page.model().chooseEvidence(nullptr));
    ASSERT_NE(showWithFocusOn(page, "saveButton"), nullptr);

    testsupport::x11::pressChord({testsupport::x11::keyReturn});
    ASSERT_TRUE(waitUntil([&] { return page.model().evidenceFailed() && !page.model().isSaving(); }));
    QPushButton* retry = nullptr;
    for (QPushButton* button : page.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Retry evidence") && button->isVisible()) retry = button;
    }
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(testsupport::focusShowsOn(page, retry));
    testsupport::saveScreenshotsAtBothSizes(page, QStringLiteral("cas-evidence-did-not-upload"));
}

}  // namespace
