#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// The keyboard focus made visible: an accent ring drawn over whichever control has the focus,
// the same on every page, whatever the control paints itself. A widget opts out with the
// property "brandFocusRing" set to false, or in (a custom focusable control) with true.
class BrandFocusRing : public QObject {
    Q_OBJECT
public:
    // Starts following the application's focus; once per run.
    static void install();
    // The control the ring is on now, if any.
    [[nodiscard]] static QWidget* target();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BrandFocusRing();
    void follow(QWidget* now);
    [[nodiscard]] static bool wantsRing(const QWidget* widget);

    QPointer<QWidget> m_target;
    QPointer<QWidget> m_ring;
};
