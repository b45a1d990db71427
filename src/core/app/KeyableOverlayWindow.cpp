/*
 * Builds a frameless panel around a glass body and keeps its window-manager hints in place.
 * Content lives in the glass body's own layout, while the outer layout holds just the glass. Hints
 * are set both before and after showing, and activation is reported through becameKey.
 */
#include "app/KeyableOverlayWindow.h"

#include "appcore/AppIdentity.h"
#include "brand/GlassBackground.h"
#include "platform/WindowHints.h"

#include <QMouseEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

KeyableOverlayWindow::KeyableOverlayWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("overlayWindow"));
    setWindowTitle(QString());
    // Made first because its translucency decides the window attribute, which has to be set before
    // the native window exists.
    m_glass = GlassBackground::makeGlassView(22, this);
    setAttribute(Qt::WA_TranslucentBackground, m_glass->isTranslucent());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_glass);
    // setContent() reaches this layout through m_glass->layout().
    auto* inner = new QVBoxLayout(m_glass);
    inner->setContentsMargins(0, 0, 0, 0);
    setMinimumSize(320, 360);
    resize(defaultWidth, defaultHeight);
    setMouseTracking(true);
}

void KeyableOverlayWindow::setContent(QWidget* content) {
    // Deletion waits for the event loop, so content may be replaced from within its own handler.
    if (m_content) m_content->deleteLater();
    m_content = content;
    m_glass->layout()->addWidget(content);
}

void KeyableOverlayWindow::reapplyHints() {
    winId();  // the hints need the native window
    platform::setWindowClass(this, QString::fromLatin1(AppIdentity::appId));
    platform::applyFloatingPanelHints(this);
}

void KeyableOverlayWindow::orderFront() {
    // An already visible panel gets no show event from show(), so the hints are applied here as
    // well.
    reapplyHints();
    show();
    raise();
    platform::applyFloatingPanelHints(this);
}

bool KeyableOverlayWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate) emit becameKey();
    return handled;
}

void KeyableOverlayWindow::showEvent(QShowEvent* event) {
    // Sent before the window is mapped, where the window manager reads the state property.
    if (!event->spontaneous()) reapplyHints();
    QWidget::showEvent(event);
}

void KeyableOverlayWindow::mousePressEvent(QMouseEvent* event) {
    // A click anywhere makes the panel key; dragging its background moves it.
    activateWindow();
    if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}
