// The pages' file dialogs as the student meets them on a real X server: each page's own title,
// filters listed once and matched in any case, and a smallest size that keeps the list readable.
#include "platform/FilePicker.h"
#include "platform/Services.h"
#include "tools/NativeCASLogPageModel.h"
#include "tools/NativeCameraFeedbackPageModel.h"
#include "tools/NativeDraftEditorPageModel.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "Screenshot.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

#include <functional>

namespace {

using testsupport::waitUntil;

// The names a folder's list shows in `dialog`.
QStringList listedNames(QFileDialog* dialog) {
    // "treeView" is the object name Qt's own widget dialog gives its detail list. Without that
    // view the result is an empty list, so the caller's comparison fails instead of crashing.
    auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!details || !details->model()) return {};
    QStringList names;
    const QModelIndex root = details->rootIndex();
    // Rows are counted under the view's root index, which is the folder on show; the model itself
    // starts higher up in the file system.
    for (int row = 0; row < details->model()->rowCount(root); ++row)
        names << details->model()->index(row, 0, root).data().toString();
    return names;
}

struct DialogCase {
    const char* page;
    // Starts the page's file choice. The task stays unfinished while the dialog is open, so the
    // test has to hold it until the dialog is closed.
    std::function<QCoro::Task<void>(QWidget*)> open;
    const char* title;
    const char* shownFilter;  // what the type box shows
    QStringList folder;       // files in the folder the dialog opens in
    // Needs at least one entry, because the name column is measured against the first.
    QStringList listed;       // those the filter lets through
};

class PageFileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The models reach the picker through the process-wide services, so the real Qt dialog
        // opens here. TearDown takes it out again, as the services outlive the fixture.
        platform::Services::instance().setFilePicker(platform::makeQtFilePicker());
        m_window.resize(820, 560);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    void TearDown() override { platform::Services::instance().setFilePicker(nullptr); }

    QWidget m_window;
    NativeWorkspaceNavigation m_navigation;
    NativeCameraFeedbackPageModel m_camera;
    // Takes a reference to m_navigation, which must therefore stay declared above it: members are
    // built in the order they are declared.
    NativeCASLogPageModel m_cas{m_navigation};
    NativeDraftEditorPageModel m_draft;
};

TEST_F(PageFileDialogs, TitlesFiltersInAnyCaseAndAReadableSmallestSize) {
    // Each folder mixes names in capitals with a file of another type. For the draft editor,
    // ESSAY.PDF has to be listed and essay.docx left out.
    const DialogCase cases[] = {
        {"camera feedback", [this](QWidget* parent) { return m_camera.chooseImages(parent); },
         "Choose photographed pages", "Images", {"PHOTO.JPG", "page2.heic", "notes.txt"},
         {"PHOTO.JPG", "page2.heic"}},
        {"CAS log", [this](QWidget* parent) { return m_cas.chooseEvidence(parent); }, "Choose CAS evidence",
         "Images", {"BEACH.JPEG", "poster.Png", "notes.txt"}, {"BEACH.JPEG", "poster.Png"}},
        {"draft editor", [this](QWidget* parent) { return m_draft.choosePDF(parent); }, "Choose draft PDF",
         "PDF documents", {"ESSAY.PDF", "essay.docx"}, {"ESSAY.PDF"}},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.page);
        const bool documents = QLatin1String(c.title) == QLatin1String("Choose draft PDF");
        const QString folder = QStandardPaths::writableLocation(documents ? QStandardPaths::DocumentsLocation
                                                                          : QStandardPaths::PicturesLocation);
        // The camera and CAS cases both use the pictures folder. Unless it is emptied, PHOTO.JPG
        // from the first case would also be listed in the second and break the comparison.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString& name : c.folder) {
            QFile file(QDir(folder).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }

        auto choosing = c.open(&m_window);
        QFileDialog* dialog = nullptr;
        // The dialog is looked up afresh on each try, since it may be created or shown only after
        // the call above has returned.
        ASSERT_TRUE(waitUntil([&] {
            dialog = m_window.findChild<QFileDialog*>(QStringLiteral("filePickerDialog"));
            return dialog && dialog->isVisible();
        }));
        EXPECT_EQ(dialog->windowTitle(), QString::fromLatin1(c.title));
        // Each pattern once, in lower case; the box shows the filter's name, not a cut list.
        const QString filters = dialog->nameFilters().join(u' ');
        EXPECT_FALSE(filters.contains(QLatin1String("*.JPG")) || filters.contains(QLatin1String("*.PDF")))
            << filters.toStdString();
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types->currentText(), QString::fromLatin1(c.shownFilter));
        // Camera names in capitals are found like any other.
        EXPECT_TRUE(waitUntil([&] {
            // The file system model fills in the background, so the list is polled until it
            // matches. Both sides are sorted because only the set of names matters here, not the
            // view's order.
            QStringList listed = listedNames(dialog);
            listed.sort();
            QStringList expected = c.listed;
            expected.sort();
            return listed == expected;
        })) << listedNames(dialog).join(u',').toStdString();

        // At its smallest the dialog still shows each column whole.
        EXPECT_GE(dialog->minimumWidth(), 760);
        EXPECT_GE(dialog->minimumHeight(), 460);
        dialog->resize(dialog->minimumSize());
        // Lets the layout take up the new size before the column widths are read.
        testsupport::settle();
        testsupport::saveScreenshot(*dialog, QStringLiteral("file-dialog-smallest-") +
                                                 QString::fromLatin1(c.page).replace(u' ', u'-'));
        auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(details, nullptr);
        QHeaderView* header = details->header();
        // Column 0 holds the names and has its own check below, so this loop starts at 1.
        for (int column = 1; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) continue;
            // QTreeView makes sizeHintForColumn protected, while its base class has it public; the
            // cast is what lets the test call it.
            const int needed = static_cast<QAbstractItemView*>(details)->sizeHintForColumn(column);
            EXPECT_GE(header->sectionSize(column), needed) << "column " << column;
        }
        const int longestName = details->fontMetrics().horizontalAdvance(c.listed.first());
        // The name column must leave more than 16 pixels beyond the text itself.
        EXPECT_GT(header->sectionSize(0), longestName + 16);

        // Rejecting ends the choice, and awaiting the task lets the page's coroutine finish before
        // the next case looks for a dialog of the same name in the same window.
        dialog->reject();
        testsupport::await(std::move(choosing));
    }
}

}  // namespace
