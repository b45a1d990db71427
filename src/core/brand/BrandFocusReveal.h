#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QScrollArea;
class QWidget;

// A control that gets the keyboard focus inside a scrolled page or sheet is brought into view,
// with its ring and a margin, moving the view as little as it can: by Tab and Shift+Tab (from
// the header too), when a page hands the focus to a control, and when a layout change (a
// message above it, a row added) pushes the focused control out of a view it was in. A click
// scrolls nothing, and once the student scrolls the control away it is left where it is until
// the focus moves again.
class BrandFocusReveal : public QObject {
    Q_OBJECT
public:
    // Starts following the application's focus; once per run.
    static void install();
    // `area` follows the focus of the controls inside it.
    static void follow(QScrollArea* area);
    // The page brings something else into view on purpose (an action's result): the focus the
    // page hands on in `area` stays where that leaves it, until the student moves it (Tab) or
    // scrolls.
    static void yield(QScrollArea* area);
    // After `area`'s page moved the view itself (kept its place through a rebuild): the focused
    // control comes back into view if it was being followed.
    static void recheck(QScrollArea* area);
    // Space kept between the control's ring and the edge of the view.
    [[nodiscard]] static int margin();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BrandFocusReveal();
    void focusArrived(QWidget* widget, Qt::FocusReason reason);
    void unwatch();
    void scheduleCheck();
    void check();
    [[nodiscard]] static QScrollArea* areaOf(QWidget* widget);
    [[nodiscard]] static bool inView(QScrollArea* area, QWidget* widget, int outset);
    static void reveal(QScrollArea* area, QWidget* widget);

    QPointer<QWidget> m_target;
    QPointer<QScrollArea> m_area;
    QList<QPointer<QWidget>> m_watched;
    QMetaObject::Connection m_scrolled;
    // Where a control that is being rebuilt was, and whether it was followed.
    QPointer<QScrollArea> m_carriedArea;
    bool m_carriedFollowing = false;
    bool m_following = false;
    bool m_checkQueued = false;
};
