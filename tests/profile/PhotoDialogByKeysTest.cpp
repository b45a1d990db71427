// Account's "Add photo" driven as a person drives it: Return on the button, a picture's path typed
// into the real file dialog and Return (or Escape), every key through the X server under the
// window manager; then the focus must show on the button for the toolkit, the window manager and
// the accessibility bus alike, through the upload and after it.
#include "FocusWhenShown.h"
#include "ProfileTestSupport.h"

#include "profile/NativeAccountPage.h"

#include "FileDialogByKeys.h"
#include "X11TestDisplay.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using namespace profiletest;

class ProfilePhotoDialogByKeys : public PageTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::readyForKeysAndTheBus()); }
    void SetUp() override {
        PageTest::SetUp();
        platform::Services::instance().setFilePicker(platform::makeQtFilePicker());
        service().on("GET", "/api/native/me", ScriptedReply::json(200, accountJson));
    }

    // The Account page shown and active at the smallest window's size, with the focus on
    // "Add photo" as Tab leaves it.
    QPushButton* showWithFocusOnAddPhoto(NativeAccountPage& page) {
        page.resize(820, 500);
        page.show();
        EXPECT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
        auto* button = page.findChild<QPushButton*>(QStringLiteral("photoButton"));
        EXPECT_TRUE(waitUntil([&] { return button->isVisible() && QApplication::activeWindow() == &page; }));
        testsupport::settle();
        EXPECT_TRUE(testsupport::focusWhenShown(button));
        return button;
    }
};

TEST_F(ProfilePhotoDialogByKeys, AChosenPhotoLeavesTheFocusShownOnAddPhotoThroughTheUploadAndAfter) {
    const QString photoPath = testsupport::fileToChoose(QStandardPaths::PicturesLocation, QStringLiteral("me.png"));
    const auto held = gate();
    service().on("POST", "/api/native/onboarding/avatar", ScriptedReply::json(200, "{}").heldBy(held));
    NativeAccountPage page(onOpenWeb(), navigation(), {0, 0});
    QPushButton* button = showWithFocusOnAddPhoto(page);

    QFileDialog* dialog = testsupport::openFileDialogWithReturn(page);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(testsupport::chooseByTyping(dialog, photoPath));
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting() || page.model().error(); }));
    ASSERT_FALSE(page.model().error()) << page.model().error()->toStdString();
    EXPECT_TRUE(testsupport::focusShowsOn(page, button));
    testsupport::saveScreenshotsAtBothSizes(page, QStringLiteral("account-photo-chosen-by-keys"));

    held->release();
    ASSERT_TRUE(waitUntil([&] { return !page.model().saving(); }));
    EXPECT_TRUE(testsupport::focusShowsOn(page, button));
}

TEST_F(ProfilePhotoDialogByKeys, ACancelledDialogLeavesTheFocusShownOnAddPhoto) {
    NativeAccountPage page(onOpenWeb(), navigation(), {0, 0});
    QPushButton* button = showWithFocusOnAddPhoto(page);
    QPointer<QFileDialog> dialog = testsupport::openFileDialogWithReturn(page);
    ASSERT_NE(dialog, nullptr);
    testsupport::cancelWithEscape();
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
    EXPECT_TRUE(testsupport::focusShowsOn(page, button));
    EXPECT_EQ(count("POST", "/api/native/onboarding/avatar"), 0u);
}

}  // namespace
