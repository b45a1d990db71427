/*
 * Lays a dimmed child widget over the host and centres the content on it as a card. The
 * constructor and the event filter both go through place(), so geometry is worked out in one spot
 * and follows the host. Escape only emits a signal; the sheet stays up until its owner removes it.
 */
#include "workspace/kit/NativeSheet.h"

#include "app/BrandTheme.h"
#include "workspace/kit/KitPainting.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

NativeSheet::NativeSheet(QWidget* content, QWidget* host) : QWidget(host), m_content(content), m_host(host) {
    setObjectName(QStringLiteral("sheet"));
    setFocusPolicy(Qt::StrongFocus);
    m_content->setParent(this);
    m_content->show();
    // The filter sees only later resizes and shows, hence the direct place() below.
    host->installEventFilter(this);
    place();
    raise();
    show();
    setFocus(Qt::OtherFocusReason);
}

bool NativeSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) place();
    return QWidget::eventFilter(watched, event);
}

void NativeSheet::place() {
    if (!m_host) return;
    setGeometry(m_host->rect());
    // The content keeps its own width; it grows in height as its text needs, within the host.
    const int width =
        qMin(m_content->minimumWidth() > 0 ? m_content->minimumWidth() : m_content->sizeHint().width(),
             qMax(0, m_host->width() - 32));
    // Wrapped text gets taller as it narrows, so this needs the width already limited to the host.
    const int wanted =
        m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
    // Content wanting 700 in a host 600 high gets 568, leaving 16 above and below.
    const int height = qMin(qMax(wanted, m_content->minimumHeight()), qMax(0, m_host->height() - 32));
    m_content->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void NativeSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Brand::withAlpha(Brand::ground, 0.72));
    // One pixel larger than the content, which paints over its parent and would hide the edge.
    Kit::paintCard(painter, QRectF(m_content->geometry()).adjusted(-1, -1, 1, 1), 12, QColor(), Brand::edge);
}

void NativeSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit dismissedByUser();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NativeSheet::mousePressEvent(QMouseEvent* event) {
    // Clicks on the dimmed page go nowhere: the sheet is modal.
    event->accept();
}
