#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

class QAbstractButton;
class QWidget;

// Keyboard behaviour every page shares, whatever builds its widgets:
// - when the focused control hides (its row is rebuilt) or disables itself (it is busy), Qt
//   would hand the focus to the next control in the window, often the navigation; instead the
//   focus waits where the control was and goes to the control again, or to its
//   replacement (same object name, same caption preferred), once it can take it; when no
//   control of that name is left, to the next control in reading order from where it was;
// - Return activates the focused push button, as Space does (in a sheet too: Return goes to
//   the sheet's default button only while no button has the focus);
// - a button whose request runs keeps the focus it has, drawn as disabled and deaf to presses;
// - a focused control that hides while its window is not active (a file dialog just closed)
//   leaves the focus waiting in its place as well, for when the window is active again.
class BrandKeyboard : public QObject {
    Q_OBJECT
public:
    // What finds a control again after it was rebuilt.
    struct Memo {
        QPointer<QWidget> widget;
        QString name;
        QString caption;
        int index = -1;  // among the controls of that name under `scope`
        QPointer<QWidget> scope;
        std::optional<QPoint> place;  // its top left corner in `scope`
    };

    // Starts following the application's focus; once per run.
    static void install();
    // A memo of `widget` (found again under `scope`).
    [[nodiscard]] static Memo remember(QWidget* widget, QWidget* scope);
    // A memo of the control that has the focus now, or that the focus waits for.
    [[nodiscard]] static Memo rememberFocus(QWidget* scope);
    // Gives the focus to the remembered control, or to its replacement once one shows.
    static void giveBack(const Memo& memo);
    // The focus waits for `widget` (it hid or disabled itself while it had the focus).
    [[nodiscard]] static bool isWaitingFor(const QWidget* widget);
    // Whether `widget` has its window's focus (active or not), or the focus waits for it.
    [[nodiscard]] static bool holdsFocus(const QWidget* widget);
    // A button that started a request: while `busy`, it shows the work (a turning arc before its
    // caption, drawn by the Brand button styles) and ignores presses; one that holds the focus
    // (or whose replacement the focus waits for) keeps it, drawn as disabled, so the focus never
    // goes to nothing; any other is disabled. Otherwise it is enabled as `enabled`.
    static void setBusy(QAbstractButton* button, bool busy, bool enabled = true);
    [[nodiscard]] static bool isBusy(const QWidget* widget);
    // Gives the focus to `control` now: the rows holding it that were just added to a shown page
    // are shown first (Qt would show them a turn later).
    static void focusNow(QWidget* control);
    // The focus waits in `scope`, which has no control yet (a loading card where the pressed
    // button stood), pressing nothing, until the page gives it to a control of what came.
    static void waitIn(QWidget* scope);
    // The first control in `scope` that Tab would reach, given the focus as focusNow() does;
    // false when `scope` has none.
    static bool focusFirstIn(QWidget* scope);
    // For a container's focusNextPrevChild(): when the control with the focus inside `scope`
    // has just hidden or disabled itself, the focus waits where it was at once, instead of Qt
    // first handing it to the next control in the window (which a screen reader would name).
    // False when that is not the case (a Tab, say).
    static bool holdPushedFocus(QWidget* scope);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BrandKeyboard();
    void focusMoved(QWidget* old, QWidget* now);
    void hiddenInInactiveWindow(QWidget* widget);
    [[nodiscard]] bool waitsForReplacement(const QWidget* widget) const;
    bool holdFor(QWidget* old);
    void hold(Memo memo, QWidget* spot, QPoint at, QWidget* after);
    void scheduleRestore();
    void restore();
    void release();
    void moveFocus(QWidget* target);
    void turn(QAbstractButton* button);
    void turnBusyMarks();
    [[nodiscard]] static QWidget* replacement(const Memo& memo);
    [[nodiscard]] static QWidget* nextInReadingOrder(const Memo& memo);

    struct Held {
        Memo memo;
        QPointer<QWidget> spot;  // the nearest container still shown
        QPointer<QWidget> mark;  // what holds the focus meanwhile
    };
    std::optional<Held> m_held;
    QList<QPointer<QAbstractButton>> m_turning;  // busy buttons, redrawn while their mark turns
    QTimer m_turnTimer;
    bool m_moving = false;
    bool m_restoreQueued = false;
};
