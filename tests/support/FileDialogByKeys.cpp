/*
 * Drives a file dialog the way a person at the keyboard does, with X11 key events, and checks
 * where the focus ends up. A test first asks readyForKeysAndTheBus(), prepares a file with
 * fileToChoose(), opens the dialog with Return on the focused control, then types the path or
 * presses Escape. focusShowsOn() afterwards compares the toolkit, the window manager, the focus
 * ring and the accessibility bus. Since key events and window changes arrive asynchronously, most
 * steps poll with waitUntil() instead of checking once.
 */
#include "FileDialogByKeys.h"

#include "AccessibilityBus.h"
#include "Screenshot.h"
#include "Wait.h"
#include "X11TestDisplay.h"

#include "brand/BrandFocusRing.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPointer>

namespace testsupport {

namespace {

// Gives failure messages a readable name: the object name, else the class name, and "none" for a
// null widget.
QString nameOf(const QWidget* widget) {
    if (!widget) return QStringLiteral("none");
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

}  // namespace

::testing::AssertionResult readyForKeysAndTheBus() {
    // Checked first, so the X11 helper below is reached only when Qt itself runs on xcb.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return ::testing::AssertionFailure() << "not on the xcb platform";
    if (!x11::ensureWindowManager()) return ::testing::AssertionFailure() << "no window manager";
    if (!atspi::available())
        return ::testing::AssertionFailure() << "no accessibility bus: run under tests/support/with-accessibility-bus";
    return ::testing::AssertionSuccess();
}

QString fileToChoose(QStandardPaths::StandardLocation location, const QString& name) {
    const QString folder = QStandardPaths::writableLocation(location);
    // mkpath() also succeeds when the folder already exists. These expectations are not fatal: the
    // path is returned even if the file could not be made.
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(name);
    // The match is case-sensitive: "shot.png" becomes a real 64 by 64 image, while "shot.PNG" or
    // "draft.pdf" gets the short text with a PDF header.
    if (name.endsWith(QLatin1String(".png"))) {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path));
    } else {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 draft");
    }
    return path;
}

QFileDialog* openFileDialogWithReturn(QWidget& window) {
    // Remembered before the key press, because the focus moves into the dialog and the failure
    // message has to name the control that was meant to open it.
    QWidget* opener = window.focusWidget();
    x11::pressChord({x11::keyReturn});
    // Guarded, as the dialog may be deleted while the wait is still running; the pointer then
    // turns null.
    QPointer<QFileDialog> dialog;
    const bool shown = waitUntil([&] {
        dialog = window.findChild<QFileDialog*>();
        if (!dialog || !dialog->isVisible() || !dialog->isActiveWindow()) return false;
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Qt's view alone is not enough: keys go where the X server's focus is, so the window
        // manager must also report the dialog as active before anything is typed.
        return field && field->hasFocus() && x11::activeWindow() == quint32(dialog->winId());
    });
    if (!shown) {
        ADD_FAILURE() << "Return on " << nameOf(opener).toStdString() << " showed no active file dialog";
        return nullptr;
    }
    return dialog;
}

::testing::AssertionResult chooseByTyping(QFileDialog* dialog, const QString& path) {
    // Expects a dialog from openFileDialogWithReturn(), which has already seen this field exist
    // and hold the focus.
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    x11::typeText(path);
    // A person sees the path in the field before pressing Return.
    if (!waitUntil([&] { return field->text() == path; }))
        return ::testing::AssertionFailure() << "the file-name field shows " << field->text().toStdString();
    // Success means that Return was sent, not that the dialog has closed; the caller waits for the
    // outcome.
    x11::pressChord({x11::keyReturn});
    return ::testing::AssertionSuccess();
}

void cancelWithEscape() {
    x11::pressChord({x11::keyEscape});
}

::testing::AssertionResult focusShowsOn(QWidget& window, QWidget* control) {
    if (!control) return ::testing::AssertionFailure() << "no control to show the focus on";
    const quint32 id = quint32(window.winId());
    // Every condition must hold at the same moment, since while a dialog closes Qt, the window
    // manager and the ring can be updated at different times.
    const auto holds = [&] {
        return QApplication::activeWindow() == &window && x11::activeWindow() == id &&
               QApplication::focusWidget() == control && control->hasFocus() && control->isVisible() &&
               BrandFocusRing::target() == control;
    };
    const bool shown = waitUntil(holds);
    // The bus answers from the same state: read once it holds (or to say what it shows instead).
    const std::optional<atspi::Focused> onTheBus =
        atspi::available() ? atspi::focused() : std::optional<atspi::Focused>();
    // The bus is expected to report the same name that Qt's accessibility interface gives for the
    // control.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    const QString expectedName = face ? face->text(QAccessible::Name) : QString();
    // Without a bus this part counts as agreed, so the result rests on `shown` alone. With one,
    // the focused object needs an active window, the expected name and a non-empty area.
    const bool busAgrees = !atspi::available() ||
                           (onTheBus && onTheBus->windowActive && onTheBus->name == expectedName &&
                            !onTheBus->extents.isEmpty());
    if (shown && busAgrees) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "expected the focus on " << nameOf(control).toStdString() << " (\"" << expectedName.toStdString()
           << "\") in an active window; the toolkit's active window: "
           << nameOf(QApplication::activeWindow()).toStdString()
           << ", the window manager's: " << (x11::activeWindow() == id ? "this window" : "another")
           << ", the focus: " << nameOf(QApplication::focusWidget()).toStdString()
           << ", the ring: " << nameOf(BrandFocusRing::target()).toStdString()
           << ", the accessibility bus: "
           << (atspi::available() ? atspi::describe(onTheBus) : std::string("not running"));
}

void saveScreenshotsAtBothSizes(QWidget& window, const QString& name) {
    // Kept so that the window gets its own size back at the end and later steps of the test see
    // the layout they began with.
    const QSize size = window.size();
    for (const QSize shown : {QSize(1366, 768), QSize(820, 560)}) {
        window.resize(shown);
        // A window manager may apply a resize late or not at all, so the size is confirmed before
        // the picture is taken. A name of "chat" gives "chat-1366x768" and "chat-820x560".
        EXPECT_TRUE(waitUntil([&] { return window.size() == shown; }));
        settle();
        saveScreenshot(window, QStringLiteral("%1-%2x%3").arg(name).arg(shown.width()).arg(shown.height()));
    }
    window.resize(size);
    EXPECT_TRUE(waitUntil([&] { return window.size() == size; }));
    settle();
}

}  // namespace testsupport
