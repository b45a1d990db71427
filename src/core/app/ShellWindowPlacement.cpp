#include "app/ShellWindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtGlobal>

namespace ShellWindowPlacement {

QRect clientGeometry(const QRect& available, const QMargins& frame) {
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const QSize size(qMax(minimumSize.width(), qMin(preferredSize.width(), available.width() - frameWidth)),
                     qMax(minimumSize.height(), qMin(preferredSize.height(), available.height() - frameHeight)));
    // The usual offset from the corner while the framed window still fits after it.
    const int x = qBound(0, preferredOffset.x(), qMax(0, available.width() - size.width() - frameWidth));
    const int y = qBound(0, preferredOffset.y(), qMax(0, available.height() - size.height() - frameHeight));
    return {QPoint(available.left() + x + frame.left(), available.top() + y + frame.top()), size};
}

namespace {

// Waits for the window manager's frame around the first window, then fits the framed window.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget* window, QRect available) : QObject(window), m_window(window), m_available(available) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The frame comes with no event of its own: look whenever the window hears from the
        // window manager (mapped, painted, activated).
        const QEvent::Type type = event->type();
        if (watched != m_window || (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Paint &&
                                    type != QEvent::WindowActivate && type != QEvent::ActivationChange))
            return false;
        const QRect client = m_window->geometry();
        const QRect framed = m_window->frameGeometry();
        if (framed == client) return false;  // not framed yet
        m_window->removeEventFilter(this);
        if (!m_available.contains(framed)) {
            const QMargins frame(client.left() - framed.left(), client.top() - framed.top(),
                                 framed.right() - client.right(), framed.bottom() - client.bottom());
            m_window->setGeometry(clientGeometry(m_available, frame));
        }
        deleteLater();
        return false;
    }

private:
    QWidget* m_window;
    QRect m_available;
};

}  // namespace

void placeFirstWindow(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), preferredSize);
    window->setGeometry(clientGeometry(available, assumedFrame));
    new FrameWatch(window, available);
}

}  // namespace ShellWindowPlacement
