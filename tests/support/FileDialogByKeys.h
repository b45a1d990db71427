#pragma once

#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

class QFileDialog;
class QWidget;

// The real file dialog as a person meets it: every key goes through the X server (XTest), under
// the window manager, to whichever window the server gives it.
namespace testsupport {

// Whether the process can drive the real dialog by keys and read the bus: the xcb platform, a
// window manager, and the accessibility bus (tests/support/with-accessibility-bus).
[[nodiscard]] ::testing::AssertionResult readyForKeysAndTheBus();
// A file for the student to choose, made in the user's folder of `location`: a small picture
// for a ".png" name, else the start of a PDF. Its path.
[[nodiscard]] QString fileToChoose(QStandardPaths::StandardLocation location, const QString& name);

// Presses Return on the control that has the focus in `window` (its opener) and waits until the
// dialog shows, active, with its file-name field focused; null when it does not.
[[nodiscard]] QFileDialog* openFileDialogWithReturn(QWidget& window);
// Types `path` into the dialog's file-name field and presses Return.
[[nodiscard]] ::testing::AssertionResult chooseByTyping(QFileDialog* dialog, const QString& path);
// Presses Escape in the dialog.
void cancelWithEscape();

// Waits until the window is active for the toolkit and for the window manager and `control`
// has the focus where the student sees it: visible, with its ring, and the accessibility bus
// names it focused in the active window. Says what held instead when it does not.
[[nodiscard]] ::testing::AssertionResult focusShowsOn(QWidget& window, QWidget* control);

// With ORVANTA_SCREENSHOT_DIR set, leaves pictures of the window at 1366 × 768 and at the
// smallest shell window's size (820 × 560), then gives it back its size.
void saveScreenshotsAtBothSizes(QWidget& window, const QString& name);

}  // namespace testsupport
