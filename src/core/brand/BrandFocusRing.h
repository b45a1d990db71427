#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// The keyboard focus made visible: an accent ring drawn just outside whichever control has the
// focus, with a gap of the page's colour between, the same on every page, whatever the control
// paints itself. A widget opts out with the
// property "brandFocusRing" set to false, or in (a custom focusable control) with true.
class BrandFocusRing : public QObject {
    Q_OBJECT
public:
    // Starts following the application's focus; once per run.
    static void install();
    // The control the ring is on now, if any.
    [[nodiscard]] static QWidget* target();
    // How far the ring reaches outside the control's edge.
    [[nodiscard]] static int outset();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BrandFocusRing();
    void follow(QWidget* now);
    void place();
    [[nodiscard]] static bool wantsRing(const QWidget* widget);

    QPointer<QWidget> m_target;
    QPointer<QWidget> m_ring;
    QList<QPointer<QWidget>> m_watched;
};
