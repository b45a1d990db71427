// The file dialogs: "open a file" takes camera-style upper-case names, opens where the student
// keeps such files and looks like the app; "save a file" starts at the suggested place.
#include "Wait.h"
#include "brand/BrandTheme.h"
#include "platform/FilePicker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QStandardPaths>

#include <memory>

namespace {

// The picker's dialog once it shows over `window`; null when none does.
QFileDialog* shownDialog(const QWidget& window) {
    QFileDialog* dialog = nullptr;
    const bool shown = testsupport::waitUntil([&] {
        dialog = window.findChild<QFileDialog*>(QStringLiteral("filePickerDialog"));
        return dialog && dialog->isVisible();
    });
    return shown ? dialog : nullptr;
}

// For a chooser that matches patterns as written (the desktop's portal).
TEST(FilePickerFilters, EveryExtensionIsTakenInBothCases) {
    const struct {
        const char* given;
        const char* expected;
    } rows[] = {
        {"Images (*.jpg *.heic)", "Images (*.jpg *.JPG *.heic *.HEIC)"},
        {"Images (*.jpg *.JPG)", "Images (*.jpg *.JPG)"},  // already both: unchanged
        {"PDF (*.PDF)", "PDF (*.pdf *.PDF)"},
        {"All files (*)", "All files (*)"},
        {"*.txt", "*.txt *.TXT"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(platform::FilePicker::withBothCases(QString::fromLatin1(row.given)),
                  QString::fromLatin1(row.expected))
            << row.given;
    }
}

TEST(FilePickerFilters, ANameFilterListsEachExtensionOnce) {
    EXPECT_EQ(platform::FilePicker::nameFilter(
                  QStringLiteral("Photos"), {QStringLiteral("jpg"), QStringLiteral("JPG"), QStringLiteral("heic")}),
              QStringLiteral("Photos (*.jpg *.heic)"));
}

// The real dialog over a shown window.
class FilePickerDialog : public ::testing::Test {
protected:
    // Shows the window and makes the folder, as a student has it; its path.
    QString madeFolder(QStandardPaths::StandardLocation location) {
        const QString folder = QStandardPaths::writableLocation(location);
        EXPECT_TRUE(QDir().mkpath(folder));
        window.resize(1160, 760);
        window.show();
        return folder;
    }
    QWidget window;
    std::unique_ptr<platform::FilePicker> picker = platform::makeQtFilePicker();
};

TEST_F(FilePickerDialog, OpensInPicturesWideInTheAppsColoursMatchingAnyCase) {
    const QString pictures = madeFolder(QStandardPaths::PicturesLocation);
    platform::FilePicker::Request request;
    request.title = QStringLiteral("Choose a photo");
    request.nameFilters = {QStringLiteral("Images (*.jpg *.heic)")};
    request.startIn = platform::FilePicker::Folder::pictures;
    auto answer = picker->chooseFile(&window, request);
    QFileDialog* dialog = shownDialog(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(pictures).canonicalPath());
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->palette().color(QPalette::Window), Brand::ground);
    EXPECT_EQ(dialog->palette().color(QPalette::Text), Brand::bright);
    // Wide, within the screen.
    const QRect screen = dialog->screen()->availableGeometry();
    EXPECT_GE(dialog->width(), qMin(860, screen.width()));
    EXPECT_LE(dialog->width(), screen.width());
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Images (*.jpg *.heic)")});
    EXPECT_TRUE(dialog->testOption(QFileDialog::HideNameFilterDetails));
    EXPECT_FALSE(dialog->filter().testFlag(QDir::CaseSensitive));
    dialog->reject();
    EXPECT_EQ(testsupport::await(std::move(answer)), std::nullopt);
}

TEST_F(FilePickerDialog, SavesStartAtTheSuggestedPlaceAndAnswerTheChosenPath) {
    const QString downloads = madeFolder(QStandardPaths::DownloadLocation);
    platform::FilePicker::SaveRequest request;
    request.suggestedPath = QDir(downloads).filePath(QStringLiteral("report.txt"));

    auto cancelled = picker->chooseSaveLocation(&window, request);
    QFileDialog* dialog = shownDialog(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(downloads).canonicalPath());
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().first()).fileName(), QStringLiteral("report.txt"));
    dialog->reject();
    EXPECT_EQ(testsupport::await(std::move(cancelled)), std::nullopt);

    auto chosen = picker->chooseSaveLocation(&window, request);
    dialog = shownDialog(window);
    ASSERT_NE(dialog, nullptr);
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it; its own checks still run
    const std::optional<QString> answer = testsupport::await(std::move(chosen));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(QFileInfo(*answer).absoluteFilePath(), QFileInfo(request.suggestedPath).absoluteFilePath());
}

}  // namespace
