#include "ProfileTestSupport.h"

#include "brand/BrandFocusRing.h"
#include "brand/NativePageKit.h"
#include "profile/NativeAccountPage.h"
#include "profile/NativeRemindersPage.h"

#include "Screenshot.h"
#include "X11TestDisplay.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTcpServer>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace profiletest;

const QByteArray remindersJson = R"({"reminders": [
  {"id": "1", "title": "Lab report", "subject": "biology", "importance": "high", "dueDate": "2026-12-18",
   "remindAt": "2026-12-17T17:00:00Z", "status": "active"}],
  "subjects": [{"id": "biology", "label": "Biology"}, {"id": "history", "label": "History"}]})";

// The shell window at its smallest (820 × 560) less the workspace's header bar.
const QSize smallestPage(820, 500);

// Whether `widget` lies inside the viewport of the page's scroller.
bool inViewport(QWidget& page, QWidget* widget) {
    auto* scroll = page.findChild<QScrollArea*>(QStringLiteral("pageScroll"));
    if (!scroll || !widget || !widget->isVisible()) return false;
    const QRect area(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
    return scroll->viewport()->rect().contains(area);
}

// The control the accessibility interface of the window reports as focused.
QObject* accessibleFocus(QWidget& window) {
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    QAccessibleInterface* focused = root ? root->focusChild() : nullptr;
    return focused ? focused->object() : nullptr;
}

// On a real X server with a window manager, where keyboard focus is real.
class ProfileFocus : public PageTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    }
    void SetUp() override {
        PageTest::SetUp();
        common::Clock::setTimeZoneForTesting(QTimeZone::utc());
        common::Clock::setNowForTesting(
            [] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0), QTimeZone::utc()); });
    }
    static void showActive(QWidget& page) {
        page.resize(smallestPage);
        page.show();
        ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
    }
    // Puts the keyboard focus on `control` as Tab would, and waits until it has it.
    static void focus(QWidget* control) {
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == control; }));
    }
};

TEST_F(ProfileFocus, AfterSaveReminderTheFocusIsOnTheEmptiedTitleAndTheAccessibilityInterfaceSaysSo) {
    service().on("GET", "/api/native/reminders", ScriptedReply::json(200, remindersJson));
    const auto held = gate();
    service().on("POST", "/api/native/reminders", ScriptedReply::json(201, "{}").heldBy(held));
    NativeRemindersPage page(onOpenWeb(), navigation());
    showActive(page);
    auto* title = page.findChild<QLineEdit*>(QStringLiteral("titleField"));
    auto* save = page.findChild<QPushButton*>(QStringLiteral("saveReminderButton"));
    ASSERT_TRUE(waitUntil([&] { return title->isVisible(); }));

    focus(title);
    QTest::keyClicks(title, QStringLiteral("Read chapter 4"));
    focus(save);
    QTest::keyClick(save, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    held->release();
    ASSERT_TRUE(waitUntil([&] { return !page.model().saving() && page.model().saved(); }));
    testsupport::settle();

    EXPECT_TRUE(title->text().isEmpty());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), title);
    EXPECT_EQ(BrandFocusRing::target(), title);
    EXPECT_EQ(accessibleFocus(page), title);
    EXPECT_TRUE(waitUntil([&] { return inViewport(page, title); }));
    // The student types the next reminder straight away.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Essay plan"));
    EXPECT_EQ(page.model().title(), QStringLiteral("Essay plan"));
    testsupport::saveScreenshot(page, QStringLiteral("reminders-after-save"));
}

const QByteArray ownAccountJson =
    R"({"user": {"id": "u-1", "email": "first.last@school.org", "username": "mai_linh"}})";

TEST_F(ProfileFocus, AFailedUsernameSaveShowsItsTextInViewAndTheFieldNamesIt) {
    service().on("GET", "/api/native/me", ScriptedReply::json(200, ownAccountJson));
    service().on("GET", "/api/native/username/availability",
                 ScriptedReply::json(200, R"({"available": true})"));
    service().on("POST", "/api/native/username",
                 ScriptedReply::json(409, R"({"message": "That username was just taken."})"));
    NativeAccountPage page(onOpenWeb(), navigation(), {0, 0});
    showActive(page);
    auto* field = page.findChild<QLineEdit*>(QStringLiteral("usernameField"));
    auto* save = page.findChild<QPushButton*>(QStringLiteral("saveUsernameButton"));
    auto* errorLabel = page.findChild<QLabel*>(QStringLiteral("errorLabel"));
    ASSERT_TRUE(waitUntil([&] { return field->isVisible() && field->text() == QStringLiteral("mai_linh"); }));
    EXPECT_TRUE(field->accessibleDescription().isEmpty());

    focus(field);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("mai_new"));
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    focus(save);
    QTest::keyClick(save, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return page.model().error().has_value() && !page.model().saving(); }));
    testsupport::settle();

    EXPECT_EQ(errorLabel->text(), QStringLiteral("That username was just taken."));
    EXPECT_TRUE(waitUntil([&] { return inViewport(page, errorLabel); }));
    EXPECT_EQ(field->accessibleDescription(), QStringLiteral("That username was just taken."));
    QAccessibleInterface* named = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->text(QAccessible::Description), QStringLiteral("That username was just taken."));
    testsupport::saveScreenshot(page, QStringLiteral("account-username-failed"));
}

TEST_F(ProfileFocus, TheRingRoundTheUsernameFieldKeepsClearOfTheAtSign) {
    service().on("GET", "/api/native/me", ScriptedReply::json(200, ownAccountJson));
    NativeAccountPage page(onOpenWeb(), navigation());
    showActive(page);
    auto* field = page.findChild<QLineEdit*>(QStringLiteral("usernameField"));
    ASSERT_TRUE(waitUntil([&] { return field->isVisible(); }));
    focus(field);
    testsupport::settle();
    ASSERT_EQ(BrandFocusRing::target(), field);

    QLabel* at = nullptr;
    for (auto* label : page.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("@") && label->isVisible()) at = label;
    }
    ASSERT_NE(at, nullptr);
    QWidget* ring = page.findChild<QWidget*>(QStringLiteral("focusRing"));
    ASSERT_TRUE(ring && ring->isVisible());
    // The ring's band, from its outer edge to the control's edge, in page coordinates; the "@"
    // keeps at least 2 px from it on either side.
    const QRect outer(ring->mapTo(&page, QPoint(0, 0)), ring->size());
    const QRect inner = outer.adjusted(BrandFocusRing::outset(), BrandFocusRing::outset(),
                                       -BrandFocusRing::outset(), -BrandFocusRing::outset());
    const QRect sign(at->mapTo(&page, QPoint(0, 0)), at->size());
    const bool inside = sign.left() - 2 >= inner.left() && sign.right() + 2 <= inner.right();
    const bool outside = sign.right() + 2 < outer.left() || sign.left() - 2 > outer.right();
    EXPECT_TRUE(inside || outside) << "ring " << outer.left() << ".." << outer.right() << ", @ "
                                   << sign.left() << ".." << sign.right();
    testsupport::saveScreenshot(page, QStringLiteral("account-username-focus"));
}

// With nothing listening where the service should be, a page says what to do in words a
// student knows instead of Qt's.
using ServiceDown = PageTest;

TEST_F(ServiceDown, APageSaysOrvantaCouldNotBeReachedAndWhatToDo) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString deadBase = QStringLiteral("https://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), deadBase);
    NativeRemindersPage page(onOpenWeb(), navigation());
    page.resize(smallestPage);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.model().error().has_value(); }));
    testsupport::settle();
    const QString sentence = QStringLiteral("Could not reach Orvanta. Check your connection and try again.");
    EXPECT_EQ(*page.model().error(), sentence);
    bool shown = false;
    for (auto* label : page.findChildren<QLabel*>())
        shown = shown || (label->isVisible() && label->text() == sentence);
    EXPECT_TRUE(shown);
    testsupport::saveScreenshot(page, QStringLiteral("reminders-service-down"));
}

}  // namespace
