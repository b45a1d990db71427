#pragma once

#include <qnamespace.h>

#include <gtest/gtest.h>

#include <functional>

class QWidget;

namespace testsupport {

// Gives `control` the keyboard focus as a person's Tab would, once a person could: the control
// shows (it and every container up to its window are shown: Qt shows widgets added to a shown
// page a turn later, and the keyboard layer drops a Return on a focused button that does not
// show yet), it is enabled, its window is the active window, and the page's work for that step
// is done: what the event loop has queued (testsupport::settle()) and, when given,
// `pageIsIdle()` (say, no request still open). Then it waits until QApplication::focusWidget()
// is the control (or the focus proxy it hands the focus to), and fails when the page then moves
// the focus elsewhere on its own. Never a fixed pause: each condition is waited for, within
// `timeoutMs` in all.
//
// "Active" is the platform's: on xcb the window the window manager activated (a test activates
// its window first, with x11::activateWindowAndWait); on the offscreen platform the window
// shown last, or asked for last with activateWindow(). The helper waits for it and never
// activates a window itself, so a test that forgot to does not pass by chance.
//
// Use as ASSERT_TRUE(testsupport::focusWhenShown(control)): the failure says which condition
// never held.
[[nodiscard]] ::testing::AssertionResult focusWhenShown(QWidget* control,
                                                        const std::function<bool()>& pageIsIdle = {},
                                                        Qt::FocusReason reason = Qt::TabFocusReason,
                                                        int timeoutMs = 30000);

}  // namespace testsupport
