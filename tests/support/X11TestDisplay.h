#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QtGlobal>

#include <functional>

#include <vector>

class QString;
class QWidget;

// Driving the X server from tests: a window manager, window activation, synthetic keys.
namespace testsupport::x11 {

// Makes sure an EWMH window manager runs, starting openbox when none does. False when none
// could be started.
[[nodiscard]] bool ensureWindowManager();
// Stops the window manager that ensureWindowManager() started, if it did.
void stopStartedWindowManager();

// The atom of the name on an xcb connection (an xcb_connection_t); none (0) when the server
// does not answer.
[[nodiscard]] quint32 atom(void* connection, const char* name);

// The window the window manager names active (_NET_ACTIVE_WINDOW); none (0) when it names none.
[[nodiscard]] quint32 activeWindow();
// Asks the window manager to activate the window, as a pager would.
void activateWindow(quint32 window);
// Asks until the window manager names the window active (a request that came before the
// manager took the window on is dropped); false when it never does.
[[nodiscard]] bool activateWindowAndWait(quint32 window, int timeoutMs = 30000);

// Window events as the student causes them, each waited for until it took effect: the window
// minimised through the window manager and shown again, or the desktop switched away and back
// (xdotool). False when one did not happen.
[[nodiscard]] bool minimiseAndRestore(QWidget& window);
[[nodiscard]] bool switchDesktopAwayAndBack(QWidget& window);

// Presses the keys in order and releases them in reverse, through XTest.
void pressChord(const std::vector<quint32>& keysyms);
// The same, then waits until the last key's release has reached `receiver` (the control with the
// focus), as a person's key has once they lift their finger: what the app does with the key was
// done by then. False when it never arrives.
[[nodiscard]] bool pressChordOn(QWidget* receiver, const std::vector<quint32>& keysyms, int timeoutMs = 30000);
// Space through the X server on the control `find` gives, as a person presses it: found afresh once
// the page is idle (a page lays its controls out again as its work ends), then given the focus as
// Tab gives it once it shows enabled in the active window, and keeping it (focusWhenShown).
[[nodiscard]] ::testing::AssertionResult pressSpaceWhenShown(const std::function<QWidget*()>& find,
                                                             const std::function<bool()>& pageIsIdle);
// Waits until the app has handled every event the X server sent it so far, and run what their
// handling queued on the main thread: for a test that shows a key did nothing, once the key has
// done all it would. The server sends a mark to a window of the app after those events, and Qt
// hands the app its events in the order they came. False when the mark never came.
[[nodiscard]] bool waitUntilEventsSoFarHandled(int timeoutMs = 30000);
// Types the text as a person does, key by key through XTest, with Shift where the keyboard
// map has the character on its shifted level. Only characters on the keyboard map (Latin-1).
void typeText(const QString& text);

// What the screen shows in the area of the window (without a compositor: whatever is on top).
[[nodiscard]] QImage screenOf(quint32 window);
// Waits until what the screen shows in the area of the window passes `shows`: another
// process may paint it late.
[[nodiscard]] bool waitUntilScreenShows(quint32 window, const std::function<bool(const QImage&)>& shows,
                                        int timeoutMs = 30000);
// The share of the image's pixels (every other row and column) that pass `test`.
[[nodiscard]] double shareOfPixels(const QImage& image, const std::function<bool(QRgb)>& test);

inline constexpr quint32 keySuperL = 0xffeb;
inline constexpr quint32 keyReturn = 0xff0d;
inline constexpr quint32 keyShiftL = 0xffe1;
inline constexpr quint32 keyCapsLock = 0xffe5;
inline constexpr quint32 keyTab = 0xff09;
inline constexpr quint32 keyEscape = 0xff1b;

// Another X client holding Super+Return on the root window for as long as it lives.
class CompetingKeyGrab {
public:
    CompetingKeyGrab();
    ~CompetingKeyGrab();
    CompetingKeyGrab(const CompetingKeyGrab&) = delete;
    CompetingKeyGrab& operator=(const CompetingKeyGrab&) = delete;
    [[nodiscard]] bool holds() const { return m_holds; }

private:
    void* m_connection = nullptr;
    bool m_holds = false;
};

}  // namespace testsupport::x11
