#include "brand/NativeSheet.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr qreal cardRadius = 12;
constexpr int hostMargin = 16;

}  // namespace

NativeSheet::NativeSheet(QWidget* content, QWidget* host) : QWidget(host), m_content(content), m_host(host) {
    setObjectName(QStringLiteral("sheet"));
    setFocusPolicy(Qt::StrongFocus);
    m_frame = new QScrollArea(this);
    m_frame->setObjectName(QStringLiteral("sheetScroll"));
    m_frame->setFrameShape(QFrame::NoFrame);
    m_frame->setFocusPolicy(Qt::NoFocus);
    m_frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frame->setWidgetResizable(false);
    Brand::fillBackground(m_frame->viewport(), Brand::ground);
    m_frame->setWidget(m_content);
    m_content->show();
    m_content->installEventFilter(this);
    host->installEventFilter(this);
    place();
    raise();
    show();
    setFocus(Qt::OtherFocusReason);
}

void NativeSheet::setPreferredSize(QSize size) {
    m_preferred = size;
    place();
}

bool NativeSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) place();
    // Content that grows or shrinks (an error line shows) gets its new height.
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        QMetaObject::invokeMethod(
            this, [self = QPointer<NativeSheet>(this)] {
                if (self) self->place();
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void NativeSheet::place() {
    if (!m_host) return;
    setGeometry(m_host->rect());
    const int roomWidth = qMax(0, m_host->width() - 2 * hostMargin);
    const int roomHeight = qMax(0, m_host->height() - 2 * hostMargin);
    const int natural = m_preferred.isValid() ? m_preferred.width()
                        : m_content->minimumWidth() > 0 ? m_content->minimumWidth()
                                                        : m_content->sizeHint().width();
    const int scrollBar = m_frame->verticalScrollBar()->sizeHint().width();
    int width = qMin(natural, roomWidth);
    const auto heightAt = [&](int w) {
        int wanted = m_content->hasHeightForWidth() ? m_content->heightForWidth(w) : m_content->sizeHint().height();
        if (m_preferred.isValid()) wanted = qMax(wanted, m_preferred.height());
        return std::max({wanted, m_content->minimumSizeHint().height(), m_content->minimumHeight()});
    };
    int wanted = heightAt(width);
    const bool scrolls = wanted > roomHeight;
    if (scrolls) {
        // The bar takes its room beside the content, never from it, while the host has room.
        width = qMin(natural + scrollBar, roomWidth);
        wanted = heightAt(width - scrollBar);
    }
    const int height = qMin(wanted, roomHeight);
    m_frame->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    m_content->resize(scrolls ? width - scrollBar : width, wanted);
    // The card's corners are round all the way through: the content is clipped to them.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, width, height), cardRadius, cardRadius);
    m_frame->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    update();
}

void NativeSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Brand::withAlpha(Brand::ground, 0.72));
    Kit::paintCard(painter, QRectF(m_frame->geometry()).adjusted(-1, -1, 1, 1), cardRadius + 1, QColor(),
                   Brand::edge);
}

void NativeSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit dismissedByUser();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        for (auto* button : m_content->findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isVisible() && button->isEnabled()) {
                button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

void NativeSheet::mousePressEvent(QMouseEvent* event) {
    // Clicks on the dimmed page go nowhere: the sheet is modal.
    event->accept();
}
