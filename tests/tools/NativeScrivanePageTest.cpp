/*
 * Clicks the launcher page's buttons and checks, with two counters and a navigation object the
 * page is given, that the first two each run their own callback and that Back selects today.
 */
#include "tools/NativeScrivanePage.h"

#include "workspace/NativeWorkspaceNavigation.h"

#include "Screenshot.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(ScrivanePage, EachButtonCallsItsCallbackOnceAndBackLeadsToToday) {
    NativeWorkspaceNavigation navigation;
    // Settings is shown first, so Back has an earlier tab it could return to; the test expects
    // today all the same.
    navigation.show(NativeWorkspaceTab::settings);
    navigation.show(NativeWorkspaceTab::toolsScrivane);
    int overlays = 0;
    int dispatches = 0;
    NativeScrivanePage page([&] { ++overlays; }, [&] { ++dispatches; }, navigation);
    page.resize(900, 700);
    page.show();
    testsupport::saveScreenshot(page, QStringLiteral("scrivane-launcher"));

    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("openScrivaneButton")), Qt::LeftButton);
    EXPECT_EQ(overlays, 1);
    EXPECT_EQ(dispatches, 0);
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("openDispatchButton")), Qt::LeftButton);
    EXPECT_EQ(overlays, 1);
    EXPECT_EQ(dispatches, 1);

    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("backButton")), Qt::LeftButton);
    EXPECT_EQ(navigation.selection(), NativeWorkspaceTab::today);
}

}  // namespace
