#include "FocusWhenShown.h"

#include "Wait.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace testsupport {

namespace {

QString describe(const QWidget* widget) {
    if (!widget) return QStringLiteral("nothing");
    const QString name = widget->objectName().isEmpty() ? QStringLiteral("(no name)") : widget->objectName();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), name);
}

// The first container from `control` up to its window that does not show, or null.
const QWidget* hiddenAncestor(const QWidget* control) {
    for (const QWidget* step = control; step; step = step->parentWidget()) {
        if (!step->isVisible()) return step;
        if (step->isWindow()) break;
    }
    return nullptr;
}

}  // namespace

::testing::AssertionResult focusWhenShown(QWidget* control, const std::function<bool()>& pageIsIdle,
                                          Qt::FocusReason reason, int timeoutMs) {
    if (!control) return ::testing::AssertionFailure() << "no control to focus";
    const QPointer<QWidget> guarded(control);
    const std::string name = describe(control).toStdString();
    const QDeadlineTimer deadline(timeoutMs);
    const auto left = [&] { return int(std::max<qint64>(deadline.remainingTime(), 0)); };
    const auto gone = [&] {
        return ::testing::AssertionFailure() << name << " went away before it had the focus";
    };

    const auto shownAndActive = [&] {
        return guarded && guarded->isVisible() && guarded->isEnabled() &&
               QApplication::activeWindow() == guarded->window();
    };
    const auto ready = [&] { return shownAndActive() && (!pageIsIdle || pageIsIdle()); };
    // Ready after what the event loop had queued ran, and still ready: that work may hide the
    // control again, rebuild it or start more.
    for (;;) {
        if (!waitUntil([&] { return !guarded || ready(); }, left()) || !guarded) {
            if (!guarded) return gone();
            auto failure = ::testing::AssertionFailure()
                           << name << " was not ready for the keyboard within " << timeoutMs << " ms:";
            if (const QWidget* hidden = hiddenAncestor(guarded))
                failure << " it does not show ("
                        << (hidden == guarded.data() ? std::string("itself")
                                                     : describe(hidden).toStdString() + " is hidden")
                        << ");";
            if (!guarded->isEnabled()) failure << " it is disabled;";
            if (QApplication::activeWindow() != guarded->window())
                failure << " its window " << describe(guarded->window()).toStdString()
                        << " is not the active window (that is "
                        << describe(QApplication::activeWindow()).toStdString() << ");";
            if (pageIsIdle && !pageIsIdle()) failure << " the page's own work was not done;";
            return failure;
        }
        settle();
        if (ready()) break;
    }

    // A control with a focus proxy (a web view) hands the focus to it, as Qt does.
    QWidget* proxy = guarded;
    while (proxy->focusProxy()) proxy = proxy->focusProxy();
    const QPointer<QWidget> target(proxy);
    const auto hasIt = [&] { return guarded && target && QApplication::focusWidget() == target; };
    guarded->setFocus(reason);
    if (!waitUntil([&] { return !guarded || !target || hasIt(); }, left()))
        return ::testing::AssertionFailure()
               << name << " did not take the focus; " << describe(QApplication::focusWidget()).toStdString()
               << " has it";
    // The focus moved: the ring and the scroll follow it. The page must leave it there.
    settle();
    if (!guarded || !target) return gone();
    if (!hasIt())
        return ::testing::AssertionFailure()
               << "the page moved the focus from " << name << " to "
               << describe(QApplication::focusWidget()).toStdString() << " on its own";
    if (!guarded->isVisible()) return ::testing::AssertionFailure() << name << " hid with the focus";
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
