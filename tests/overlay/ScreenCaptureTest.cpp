/*
 * Checks screen capture from its small decisions up to the whole run. Table cases feed the pure
 * functions that judge a picture blank, a window large enough and a window fit to be read. The
 * Capture fixture then puts a fake window system and a fake grabber into the process-wide
 * services, and its tests fill them with windows and pictures and await the result. The fake
 * grabber logs its grabs as text such as "window 9" or "display", so a test can compare the order
 * of attempts as well as the picture returned. Window lists run front to back.
 */
#include "overlay/ScreenCapture.h"
#include "platform/Services.h"

#include "CaseName.h"
#include "FakeScreenReading.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

using platform::WindowInfo;

QImage filled(QSize size, QColor colour) {
    // A QImage made from a size starts with undefined pixels, so the fill is needed. The format
    // keeps alpha, which the transparent white case depends on.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// ---- blank test

struct BlankCase {
    const char* name;
    QImage image;
    bool blank;
};

QImage blackWithOnePixel(QRgb pixel) {
    // The 40 by 30 picture has 1200 pixels, so one pixel summing 15 lifts the mean by only about
    // 0.01. What the case measures is therefore the limit for a single pixel, not the one for the
    // mean.
    QImage image = filled(QSize(40, 30), Qt::black);
    image.setPixel(17, 11, pixel);
    return image;
}

class BlankImage : public ::testing::TestWithParam<BlankCase> {};

TEST_P(BlankImage, IsTold) {
    EXPECT_EQ(ScreenCapture::isLikelyBlank(GetParam().image), GetParam().blank);
}

// Two limits on red + green + blue meet here. One pixel reaching 15 is enough to make a picture
// not blank, while 14 is not; without such a pixel, a mean of 5 is enough, while 4 is not. A null
// picture counts as blank, and so does fully transparent white, although its channels sum to 765.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlankImage,
    ::testing::Values(
        BlankCase{"null", QImage(), true}, BlankCase{"black", filled(QSize(800, 600), Qt::black), true},
        BlankCase{"white", filled(QSize(800, 600), Qt::white), false},
        BlankCase{"onePixelSummingFifteen", blackWithOnePixel(qRgb(5, 5, 5)), false},
        BlankCase{"onePixelSummingFourteen", blackWithOnePixel(qRgb(4, 5, 5)), true},
        BlankCase{"allSumFiveMeanIsFive", filled(QSize(50, 50), QColor(2, 2, 1)), false},
        BlankCase{"allSumFourMeanBelowFive", filled(QSize(50, 50), QColor(2, 1, 1)), true},
        BlankCase{"fullyTransparentWhite", filled(QSize(50, 50), QColor(255, 255, 255, 0)), true},
        BlankCase{"onePixelImageWhite", filled(QSize(1, 1), Qt::white), false},
        BlankCase{"onePixelImageBlack", filled(QSize(1, 1), Qt::black), true},
        BlankCase{"wideStripSampledWithoutBlending", filled(QSize(4000, 30), QColor(0, 0, 3)), true},
        BlankCase{"largeDarkGray", filled(QSize(2000, 1500), QColor(40, 40, 40)), false}),
    testsupport::CaseName());

// ---- size filter

WindowInfo window(quint32 id, std::optional<qint64> pid, QRectF bounds = QRectF(0, 0, 800, 600)) {
    // The defaults describe a window that passes the size filter: layer 0, on screen, 800 by 600.
    // A test then changes only the property it is about. The process id is optional because some
    // windows carry none.
    WindowInfo info;
    info.windowId = id;
    info.pid = pid;
    info.layer = 0;
    info.onScreen = true;
    info.bounds = bounds;
    return info;
}

struct SizeCase {
    const char* name;
    WindowInfo window;
    bool passes;
};

// Takes the window by value, so the change lands on a copy and plainWindow stays intact for the
// other cases.
WindowInfo with(WindowInfo info, const std::function<void(WindowInfo&)>& change) {
    change(info);
    return info;
}

class SizeFilter : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeFilter, IsTold) {
    EXPECT_EQ(ScreenCapture::windowPassesSize(GetParam().window), GetParam().passes);
}

const WindowInfo plainWindow = window(1, 100);

// Both sides must reach 120: exactly 120 passes, and 119.5 fails on either side, so sizes are not
// rounded up first. Missing bounds or a missing layer fail, but a missing on-screen flag passes;
// only an explicit false rejects the window.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeFilter,
    ::testing::Values(
        SizeCase{"ordinary", plainWindow, true},
        SizeCase{"exactly120", with(plainWindow, [](WindowInfo& w) { w.bounds = QRectF(5, 5, 120, 120); }), true},
        SizeCase{"narrowByHalfAPixel",
                 with(plainWindow, [](WindowInfo& w) { w.bounds = QRectF(5, 5, 119.5, 400); }), false},
        SizeCase{"lowByHalfAPixel", with(plainWindow, [](WindowInfo& w) { w.bounds = QRectF(5, 5, 400, 119.5); }),
                 false},
        SizeCase{"noBounds", with(plainWindow, [](WindowInfo& w) { w.bounds.reset(); }), false},
        SizeCase{"noLayer", with(plainWindow, [](WindowInfo& w) { w.layer.reset(); }), false},
        SizeCase{"panelLayer", with(plainWindow, [](WindowInfo& w) { w.layer = 3; }), false},
        SizeCase{"noOnScreenFlagPasses", with(plainWindow, [](WindowInfo& w) { w.onScreen.reset(); }), true},
        SizeCase{"offScreen", with(plainWindow, [](WindowInfo& w) { w.onScreen = false; }), false}),
    testsupport::CaseName());

// ---- window choice, front to back

TEST(WindowChoice, TakesTheFrontmostQualifyingWindowOfTheProcess) {
    const std::vector<WindowInfo> windows{
        window(1, 300),                          // another app in front
        window(2, 200, QRectF(0, 0, 100, 600)),  // the target's palette, too narrow
        window(3, std::nullopt),                 // a program that sets no process id
        window(4, 200),                          // the target's document
        window(5, 200),                          // the target's second document, behind
    };
    // Window 2 also belongs to process 200 but is only 100 wide, window 3 names no process, and
    // window 5 lies behind window 4.
    EXPECT_EQ(ScreenCapture::windowIDOwned(windows, 200), 4u);
    EXPECT_EQ(ScreenCapture::windowIDOwned(windows, 999), std::nullopt);
    // Here the process id is the one to leave out, not the one to look for. Without 300, window 1
    // drops out, window 2 is too narrow, and window 3 qualifies although it has no process id.
    EXPECT_EQ(ScreenCapture::frontmostWindowID(windows, 300), 3u);
    EXPECT_EQ(ScreenCapture::frontmostWindowID(windows, 200), 1u);
    EXPECT_EQ(ScreenCapture::windowIDOwned({}, 200), std::nullopt);
}

WindowInfo classed(WindowInfo info, const char* windowClass) {
    info.windowClass = QString::fromLatin1(windowClass);
    return info;
}

// The fallback passes over what the target choice passes over: our windows, terminals, code
// editors, file managers and the desktop's agents, with or without a process id.
struct FallbackCase {
    const char* name;
    WindowInfo front;
    bool skipped;
};

class FrontmostFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(FrontmostFallback, PassesOverOursAndNonDocumentWindows) {
    const qint64 ownPid = QCoreApplication::applicationPid();
    const WindowInfo& front = GetParam().front;
    EXPECT_EQ(ScreenCapture::isOwnOrNonDocumentWindow(front, ownPid), GetParam().skipped);
    // A document window stands behind the one under test. If the front window is passed over, the
    // search must reach id 2; otherwise it must stop at the front window, so the predicate and the
    // search are held to the same answer.
    const std::vector<WindowInfo> windows{front, classed(window(2, std::nullopt), "AbiWord")};
    EXPECT_EQ(ScreenCapture::frontmostWindowID(windows, ownPid), GetParam().skipped ? 2u : front.windowId);
}

// Our own windows are recognised by process id whatever their class, and by class when the id is
// missing. A missing id alone does not disqualify a window, as the last case shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrontmostFallback,
    ::testing::Values(FallbackCase{"ourProcess",
                                   classed(window(1, QCoreApplication::applicationPid()), "Whatever"), true},
                      FallbackCase{"ourClassWithoutPid",
                                   classed(window(1, std::nullopt), "com.orvanta.TutorlensOverlay"), true},
                      FallbackCase{"terminalClass", classed(window(1, 300), "Gnome-terminal"), true},
                      FallbackCase{"terminalWithoutPid", classed(window(1, std::nullopt), "XTerm"), true},
                      FallbackCase{"codeEditor", classed(window(1, 300), "Code"), true},
                      FallbackCase{"fileManagerByName", classed(window(1, 300), "Files"), true},
                      FallbackCase{"writer", classed(window(1, 300), "libreoffice-writer"), false},
                      FallbackCase{"writerWithoutPid", classed(window(1, std::nullopt), "Xournal"), false}),
    testsupport::CaseName());

TEST(WindowChoice, AnUnreadableIdOfTheChosenWindowEndsTheSearch) {
    // Window 0 matches the process and the size, so it is the one chosen, but 0 is not handed out
    // as an id. The search gives nothing instead of moving on to window 4.
    const std::vector<WindowInfo> windows{window(0, 200), window(4, 200)};
    EXPECT_EQ(ScreenCapture::windowIDOwned(windows, 200), std::nullopt);
}

// ---- the capture road, on a fake window server

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        auto windows = std::make_unique<testsupport::FakeWindowSystem>();
        auto grabber = std::make_unique<testsupport::FakeScreenGrabber>();
        // The raw pointers are taken before the moves below, which hand ownership to the services.
        // They let a test set up the fakes and read the log, and must not be used after TearDown.
        m_windows = windows.get();
        m_grabber = grabber.get();
        platform::Services::instance().setWindowSystem(std::move(windows));
        platform::Services::instance().setScreenGrabber(std::move(grabber));
    }
    // The services outlive a single test, so fakes left in place would carry over into whichever
    // test runs next.
    void TearDown() override {
        platform::Services::instance().setWindowSystem(nullptr);
        platform::Services::instance().setScreenGrabber(nullptr);
    }

    std::optional<QImage> capture(bool preferDisplay, std::optional<qint64> pid,
                                  ScreenCapture::OwnWindows own = ScreenCapture::OwnWindows::hidden) {
        // Waits for the asynchronous capture and returns its value. The optional fourth argument,
        // the id of a target window, is left out here; tests that need it call
        // ScreenCapture::capture directly.
        return testsupport::await(ScreenCapture::capture(preferDisplay, pid, own));
    }

    const qint64 ownPid = QCoreApplication::applicationPid();
    // A window picture and the display picture differ in size, so the size of a result tells which
    // of them was returned. The black one is a window picture that counts as blank.
    const QImage page = filled(QSize(800, 600), Qt::white);
    const QImage screen = filled(QSize(1920, 1080), Qt::lightGray);
    const QImage black = filled(QSize(800, 600), Qt::black);
    testsupport::FakeWindowSystem* m_windows = nullptr;
    testsupport::FakeScreenGrabber* m_grabber = nullptr;
};

// Pictures are ready for both the window and the display, so the empty results can only come from
// the missing permission. The empty log shows that no grab was even tried.
TEST_F(Capture, WithoutPermissionNothingIsGrabbed) {
    m_grabber->permission = false;
    m_windows->windows = {window(1, 200)};
    m_grabber->windowImages[1] = page;
    m_grabber->displayImage = screen;
    EXPECT_EQ(capture(false, 200), std::nullopt);
    EXPECT_EQ(capture(true, 200), std::nullopt);
    EXPECT_TRUE(m_grabber->grabs.isEmpty());
}

// Windows 7 and 8 lie in front and have readable pictures too, but of the display's size. A result
// of 800 by 600 can only be window 9.
TEST_F(Capture, ReadsTheTargetsWindowNeverOurOwn) {
    m_windows->windows = {window(7, ownPid), window(8, 300), window(9, 200)};
    m_grabber->windowImages = {{7, screen}, {8, screen}, {9, page}};
    const auto image = capture(false, 200);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), page.size());
    EXPECT_EQ(m_grabber->grabs, QStringList{"window 9"});
    EXPECT_EQ(m_grabber->lastOwnWindows, ScreenCapture::OwnWindows::hidden);
}

TEST_F(Capture, WithoutTargetTakesTheFrontmostWindowOfAnotherApp) {
    m_windows->windows = {window(7, ownPid), window(8, 300), window(9, 200)};
    m_grabber->windowImages = {{8, page}};
    ASSERT_TRUE(capture(false, std::nullopt));
    EXPECT_EQ(m_grabber->grabs, QStringList{"window 8"});
}

// Window 9 is 100 by 100, below the limit of 120, so process 200 has no window to choose. Only
// then may another application's window stand in.
TEST_F(Capture, TargetWithOnlySmallWindowsFallsBackToAnotherAppsWindow) {
    m_windows->windows = {window(7, ownPid), window(9, 200, QRectF(0, 0, 100, 100)), window(8, 300)};
    m_grabber->windowImages = {{8, page}};
    ASSERT_TRUE(capture(false, 200));
    EXPECT_EQ(m_grabber->grabs, QStringList{"window 8"});
}

// Our own window is no candidate, so both window choices come up empty and the display is read
// without a window grab before it.
TEST_F(Capture, NoWindowAtAllReadsTheDisplay) {
    m_windows->windows = {window(7, ownPid)};
    m_grabber->displayImage = screen;
    const auto image = capture(false, 200);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), screen.size());
    EXPECT_EQ(m_grabber->grabs, QStringList{"display"});
}

TEST_F(Capture, BlankWindowIsReplacedByTheDisplay) {
    m_windows->windows = {window(9, 200)};
    m_grabber->windowImages = {{9, black}};
    m_grabber->displayImage = screen;
    const auto image = capture(false, 200);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), screen.size());
    EXPECT_EQ(m_grabber->grabs, (QStringList{"window 9", "display"}));
}

// Window 9 is black, then the display is black, and the last resort goes through windows 9 and 10
// of the process. Both are black as well, and a blank window is not returned.
TEST_F(Capture, BlankWindowAndBlankDisplayGiveNothingAfterTheOtherWindowsWereTried) {
    m_windows->windows = {window(9, 200), window(10, 200)};
    m_grabber->windowImages = {{9, black}, {10, black}};
    m_grabber->displayImage = filled(QSize(1920, 1080), Qt::black);
    EXPECT_EQ(capture(false, 200), std::nullopt);
    // The window path again, one window after the other, as the last resort.
    EXPECT_EQ(m_grabber->grabs, (QStringList{"window 9", "display", "window 9", "window 10"}));
}

// A failed grab is treated differently from a blank one: the display is not read, although a
// picture is ready for it. The last resort starts again at window 9, passes over window 8 of
// another process and succeeds with window 10.
TEST_F(Capture, AFailingWindowGrabSkipsTheDisplayAndTriesTheProcesssOtherWindows) {
    m_windows->windows = {window(9, 200), window(8, 300), window(10, 200)};
    m_grabber->windowImages = {{10, page}};  // 9 cannot be read
    m_grabber->displayImage = screen;
    const auto image = capture(false, 200);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), page.size());
    // Never another application's window once the target is known.
    EXPECT_EQ(m_grabber->grabs, (QStringList{"window 9", "window 9", "window 10"}));
}

// Window 7 has a picture, so reading it would give a result where none is expected. Window 8
// appears twice because the first choice and the last resort each try it.
TEST_F(Capture, LastResortWithoutTargetSkipsOurOwnWindows) {
    m_windows->windows = {window(7, ownPid), window(8, 300)};
    m_grabber->windowImages = {{7, page}};  // 8 cannot be read
    EXPECT_EQ(capture(false, std::nullopt), std::nullopt);
    EXPECT_EQ(m_grabber->grabs, (QStringList{"window 8", "window 8"}));
}

// The fourth argument names window 9, which lies at the back and has no process id. It still wins
// over window 8 in front and over window 10, which belongs to the process asked for in the second
// call.
TEST_F(Capture, TheTargetsOwnWindowIsReadFirstWithOrWithoutAProcessId) {
    m_windows->windows = {window(8, 300), window(10, 200), window(9, std::nullopt)};
    m_grabber->windowImages = {{8, page}, {9, page}, {10, page}};
    ASSERT_TRUE(testsupport::await(
        ScreenCapture::capture(false, std::nullopt, ScreenCapture::OwnWindows::hidden, 9)));
    ASSERT_TRUE(testsupport::await(ScreenCapture::capture(false, 200, ScreenCapture::OwnWindows::hidden, 9)));
    EXPECT_EQ(m_grabber->grabs, (QStringList{"window 9", "window 9"}));
}

// Window 9 is named but not in the list. Without a process id nothing ties another window to the
// target, so the last resort is left out, unlike in a capture where no target is named at all.
TEST_F(Capture, AClosedTargetWindowIsNotReadAndAPidlessTargetTakesNoOtherProgramsWindow) {
    m_windows->windows = {window(8, 300)};
    m_grabber->windowImages = {{8, black}};
    m_grabber->displayImage = filled(QSize(1920, 1080), Qt::black);
    EXPECT_EQ(
        testsupport::await(ScreenCapture::capture(false, std::nullopt, ScreenCapture::OwnWindows::hidden, 9)),
        std::nullopt);
    // The chosen path's frontmost fallback, the display, and no last resort on window 8.
    EXPECT_EQ(m_grabber->grabs, (QStringList{"window 8", "display"}));
}

// Window 9 is readable, yet preferring the display leaves it alone. The request to show our own
// windows must reach the grabber unchanged.
TEST_F(Capture, DisplayAttemptSkipsWindows) {
    m_windows->windows = {window(9, 200)};
    m_grabber->windowImages = {{9, page}};
    m_grabber->displayImage = screen;
    ASSERT_TRUE(capture(true, 200, ScreenCapture::OwnWindows::shown));
    EXPECT_EQ(m_grabber->grabs, QStringList{"display"});
    EXPECT_EQ(m_grabber->lastOwnWindows, ScreenCapture::OwnWindows::shown);
}

// The first display grab is judged blank and the last resort grabs the display again. That second
// picture is returned although it is blank too, whereas blank windows end in no result.
TEST_F(Capture, BlankDisplayIsHandedOnByTheLastResortForTheEngineToJudge) {
    m_grabber->displayImage = filled(QSize(1920, 1080), Qt::black);
    const auto image = capture(true, std::nullopt);
    ASSERT_TRUE(image);
    EXPECT_TRUE(ScreenCapture::isLikelyBlank(*image));
    EXPECT_EQ(m_grabber->grabs, (QStringList{"display", "display"}));
}

// No display picture is set, so the last resort has nothing to hand on, not even a blank picture.
TEST_F(Capture, NoDisplayGivesNothing) {
    EXPECT_EQ(capture(true, std::nullopt), std::nullopt);
}

}  // namespace
