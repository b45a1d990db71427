#include "ProfileTestSupport.h"

#include "brand/BrandKeyboard.h"
#include "profile/NativeSettingsPage.h"
#include "profile/NativeSettingsRows.h"

#include <QLabel>
#include <QPushButton>

namespace {

using namespace profiletest;

class SettingsView : public PageTest {
protected:
    std::vector<QString> events;
    NativeSettingsPageModel::Callbacks callbacks() {
        return {onOpenWeb(), [this] { events.push_back(QStringLiteral("signOut")); }, [](bool) {}, {}};
    }
    // Both functions finish at once with a default state, so the switch never holds up a sign-out
    // or deletion here.
    static NativeSettingsPageModel::SchoolUpdates school() {
        return {[]() -> QCoro::Task<NativeMacSchoolNotifications::State> { co_return {}; },
                [](bool) -> QCoro::Task<NativeMacSchoolNotifications::State> { co_return {}; }};
    }
    static NativeAccount account() {
        NativeAccount a;
        a.email = QStringLiteral("student@school.org");
        return a;
    }
};

TEST_F(SettingsView, SignedOutShowsOnlySignInAndTheAccountRowDescribesItself) {
    NativeSettingsPage page(std::nullopt, callbacks(), navigation(), school());
    page.resize(900, 900);
    // isVisible() is true only when the ancestors are shown too, so the page must be shown before
    // the buttons are checked.
    page.show();
    auto* signIn = page.findChild<QPushButton*>(QStringLiteral("signInButton"));
    ASSERT_TRUE(signIn);
    EXPECT_TRUE(signIn->isVisible());
    // The button exists while signed out and is only hidden, so it can be found and asked.
    EXPECT_FALSE(page.findChild<QPushButton*>(QStringLiteral("signOutButton"))->isVisible());
    QTest::mouseClick(signIn, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("/native-login")});
    // No row for a desktop accessibility permission: X11 has none.
    for (auto* row : page.findChildren<NativeSettingsLinkRow*>())
        EXPECT_NE(row->text(), QStringLiteral("Device accessibility"));
}

TEST_F(SettingsView, TheDeleteSheetIsTheConfirmationAndHoldsStillWhileDeleting) {
    NativeSettingsPage page(account(), callbacks(), navigation(), school());
    page.resize(900, 900);
    page.show();
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("deleteAccountButton")), Qt::LeftButton);
    QWidget* sheet = page.deleteSheet();
    ASSERT_TRUE(sheet);
    // A sheet over the page in the same window, not a window of its own.
    EXPECT_TRUE(page.isAncestorOf(sheet));
    EXPECT_FALSE(sheet->isWindow());
    EXPECT_EQ(sheet->window(), page.window());
    EXPECT_TRUE(sheet->isVisible());

    const auto held = gate();
    service().enqueue("DELETE", "/api/native/account/delete", ScriptedReply::empty(204).heldBy(held));
    // Return on the sheet itself starts the deletion; no second question comes first.
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    auto* remove = sheet->findChild<QPushButton*>(QStringLiteral("deletePermanentlyButton"));
    EXPECT_EQ(remove->text(), QStringLiteral("Deleting…"));
    // Busy: it shows the work and ignores presses (the request below is sent once).
    EXPECT_TRUE(BrandKeyboard::isBusy(remove));
    QTest::keyClick(remove, Qt::Key_Space);
    QTest::keyClick(remove, Qt::Key_Return);
    QTest::keyClick(sheet, Qt::Key_Escape);  // nothing while deleting
    EXPECT_TRUE(page.model().deleteOpen());
    held->release();
    // The page runs the deletion itself and gives the test no task to await, so the sign-out
    // callback marks its end.
    ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
    EXPECT_FALSE(page.model().deleteOpen());
    EXPECT_EQ(count("DELETE", "/api/native/account/delete"), 1u);
}

}  // namespace
