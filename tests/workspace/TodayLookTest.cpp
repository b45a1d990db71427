// The Today page as a student meets it on a real X server (Xvfb): every control within reach
// from the smallest window to a full-HD one, with long texts from the service, and the keyboard
// focus visible as it moves.
#include "app/NativeStudentFeaturesView.h"
#include "brand/BrandFocusRing.h"
#include "brand/BrandTheme.h"
#include "brand/Symbols.h"
#include "workspace/NativeTodayPage.h"
#include "workspace/NativeTodayPageModel.h"

#include "FocusWhenShown.h"
#include "Look.h"
#include "WorkspaceFixture.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace {

using namespace workspacetest;

// This text and the next are long so that the page has to wrap or grow, which is where controls
// get pushed out of reach.
const QString longSummary = QStringLiteral(
    "Rewrite the method section of the biology internal assessment so a reader could repeat the "
    "experiment without asking you anything");
const QString longLaunch =
    QStringLiteral("Open the shared Google Docs draft of the biology internal assessment report");

// Starts from the fixture's ordinary day and overwrites just the texts that affect the layout,
// plus a queue of 3. The rest of the answer keeps the shape the page expects.
QJsonObject longDay() {
    return day([](QJsonObject& m) {
        setQueue(m, 3);
        editMission(m, [](QJsonObject& mission) {
            setPath(mission, QStringLiteral("instructions"), QStringLiteral("summary"), longSummary);
            setPath(mission, QStringLiteral("instructions"), QStringLiteral("launchLabel"), longLaunch);
            setPath(mission, QStringLiteral("instructions"), QStringLiteral("whereLabel"),
                    QStringLiteral("Google Docs · Biology IA · Shared drive of the science department"));
            mission.insert(QStringLiteral("whyThis"),
                           QStringLiteral("The draft is due in three days and the method is the weakest "
                                          "criterion in your last review."));
        });
    });
}

// Adds one way to open the Today page in a real window. The navigation belongs to the fixture, so
// it outlives the view that each test receives.
class TodayLook : public WorkspaceTest {
protected:
    std::unique_ptr<NativeStudentFeaturesView> showToday(QSize size) {
        // The tab is chosen before the view exists, so the first page it builds is already Today
        // and the cast below can succeed.
        m_navigation.setSelection(NativeWorkspaceTab::today);
        m_navigation.setShowing(true);
        auto view = std::make_unique<NativeStudentFeaturesView>(m_navigation, NativeStudentFeaturesCallbacks{});
        // A requested size of 0 × 0 grows to the view's minimum, which is how the tests ask for
        // the smallest window.
        view->resize(size.expandedTo(view->minimumSize()));
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        auto* page = qobject_cast<NativeTodayPage*>(view->page());
        // The function returns a value, so a fatal ASSERT cannot be used here. The wait below
        // therefore tests the page again before reading its model.
        EXPECT_NE(page, nullptr);
        // Waits for the end of loading and for a model, since a load that ended without data would
        // leave nothing to look at.
        EXPECT_TRUE(waitUntil([&] { return page && !page->model()->isLoading() && page->model()->model(); }));
        testsupport::settle();
        return view;
    }
};

TEST_F(TodayLook, EveryControlStaysInReachFromTheSmallestWindowUp) {
    // Set as a standing answer because the loop opens the page twice and both views ask for the
    // day.
    service().on("GET", todayPath, ScriptedReply::json(200, todayAnswer(longDay())));
    for (const QSize size : {QSize(0, 0), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        auto view = showToday(size);
        // Runs again after each click, since every opened part moves the controls. The face name
        // tells which state failed.
        const auto check = [&](const char* face) {
            const QStringList faults = look::outOfReach(view.get());
            EXPECT_TRUE(faults.isEmpty()) << face << ":\n" << faults.join(u'\n').toStdString();
        };
        check("front");
        // Named controls are checked on their own, so a page that dropped one cannot pass merely
        // because the rest are in reach.
        for (const char* name : {"refreshButton", "addReminderButton", "primaryButton", "whyThisButton",
                                 "notRightButton", "nextMissionButton"}) {
            auto* button = view->findChild<QPushButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(button->isVisible()) << name;
        }
        QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("whyThisButton")), Qt::LeftButton);
        testsupport::settle();
        check("why open");
        // The reason opened above is not closed first, so the instructions are checked as they
        // appear after both clicks.
        QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("seeMoreButton")), Qt::LeftButton);
        testsupport::settle();
        check("instructions");
    }
}

// Which of `after` comes later in reading order than `before`: lower down, or on the same line
// further along.
bool readsAfter(const QRect& before, const QRect& after) {
    // Rectangles that overlap vertically count as one line. With a first control at top 100 and
    // height 40, one at top 120 is on its line and must lie further right; one at top 140 is below
    // and passes; one at top 40 with the same height is above and fails.
    const bool sameLine = after.top() < before.bottom() && before.top() < after.bottom();
    return sameLine ? after.left() > before.left() : after.top() >= before.bottom() - 2;
}

TEST_F(TodayLook, TabMovesAVisibleRingThroughTheControlsInReadingOrder) {
    service().on("GET", todayPath, ScriptedReply::json(200, todayAnswer(longDay())));
    auto view = showToday(QSize(1180, 900));
    view->activateWindow();
    // Keyboard focus needs an active window, so the Tab presses below have to wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* page = view->page();
    // Tab moves on from wherever the focus is, so it has to start inside the page for the first
    // press to reach the first control.
    ASSERT_TRUE(testsupport::focusWhenShown(page, {}, Qt::OtherFocusReason));

    QImage before = look::picture(view.get());
    QRect previous;
    QStringList order;
    for (int press = 0; press < 8; ++press) {
        // The key goes to the widget that has the focus now, as a real key press would, and not to
        // the page.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        order << focused->objectName();
        SCOPED_TRACE(order.join(QStringLiteral(" → ")).toStdString());
        // Stops at once if Tab leads out of the page, as the positions that follow would mean
        // nothing.
        ASSERT_TRUE(page->isAncestorOf(focused)) << "focus left the page";
        EXPECT_EQ(BrandFocusRing::target(), focused);
        const QImage after = look::picture(view.get());
        EXPECT_NE(after, before) << "the screen did not change";
        // The ring: the accent just outside the control's left edge, half way down.
        const QPoint edge =
            focused->mapTo(view.get(), QPoint(-(BrandFocusRing::outset() - 1), focused->height() / 2));
        // The sampled point lies one pixel inside the ring's outer limit: with an outset of 3 it
        // would be 2 pixels left of the control. The tolerance of 40 allows for blended edges.
        EXPECT_TRUE(look::near(after.pixelColor(edge), Brand::accent, 40))
            << after.pixelColor(edge).name().toStdString();
        const QRect where(focused->mapTo(view.get(), QPoint(0, 0)), focused->size());
        // The first press has no earlier control to compare with, and a default QRect is null.
        if (!previous.isNull()) {
            EXPECT_TRUE(readsAfter(previous, where));
        }
        previous = where;
        before = after;
    }
    // The heading's Refresh comes first, then the day's "Add reminder", then the mission.
    ASSERT_GE(order.size(), 3);
    EXPECT_EQ(order.mid(0, 3),
              (QStringList{"refreshButton", "addReminderButton", "primaryButton"}));
}

// "WHY THIS?" carries a question mark in a ring: an outline with room inside it, a mark in the
// middle, and nothing in the corners (a filled diamond reads as a broken character).
TEST_F(TodayLook, TheWhyThisSymbolIsAQuestionMarkInARing) {
    const int size = 32;
    // Drawn in black on a transparent ground, so alpha alone tells where the symbol has ink.
    const QImage image = Symbols::pixmap(QStringLiteral("questionmark.circle"), size, Qt::black, 1.0).toImage();
    ASSERT_EQ(image.size(), QSize(size, size));
    const auto ink = [&](int x, int y) { return image.pixelColor(x, y).alpha(); };
    EXPECT_GT(ink(1, size / 2), 100) << "ring at the left";
    EXPECT_GT(ink(size - 2, size / 2), 100) << "ring at the right";
    EXPECT_GT(ink(size / 2, 1), 100) << "ring at the top";
    // At size 32 this samples (6, 16) on the left. The next check samples (25, 18), two pixels
    // lower on the right.
    EXPECT_LT(ink(size / 5, size / 2), 40) << "room between the ring and the mark";
    EXPECT_LT(ink(size - 1 - size / 5, size / 2 + 2), 40) << "room between the mark and the ring";
    int markInk = 0;
    // Counts inked pixels in the middle: x from 10 to 21 and y from 8 to 23, which is 192 pixels,
    // of which more than 10 must be inked.
    for (int x = size / 3; x < size - size / 3; ++x)
        for (int y = size / 4; y < size - size / 4; ++y) markInk += ink(x, y) > 100;
    EXPECT_GT(markInk, 10) << "a mark in the middle";
    // Alpha cannot be negative, so a sum of 0 means that all four corners are fully transparent.
    EXPECT_EQ(ink(0, 0) + ink(size - 1, 0) + ink(0, size - 1) + ink(size - 1, size - 1), 0);
}

}  // namespace
