#include "brand/NativeSheet.h"

#include "brand/BrandFocusReveal.h"
#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"

#include <QApplication>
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

NativeSheet::NativeSheet(QWidget* content, QWidget* host)
    : QWidget(host->window()),
      m_content(content),
      m_host(host),
      m_window(host->window()),
      m_opener(BrandKeyboard::rememberFocus(host)) {
    setObjectName(QStringLiteral("sheet"));
    // It holds the focus only until its content shows a control; Tab never stops on it.
    setFocusPolicy(Qt::ClickFocus);
    m_frame = new QScrollArea(this);
    m_frame->setObjectName(QStringLiteral("sheetScroll"));
    m_frame->setFrameShape(QFrame::NoFrame);
    m_frame->setFocusPolicy(Qt::NoFocus);
    m_frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frame->setWidgetResizable(false);
    BrandFocusReveal::follow(m_frame);
    Brand::fillBackground(m_frame->viewport(), Brand::ground);
    m_frame->setWidget(m_content);
    m_content->show();
    m_content->installEventFilter(this);
    host->installEventFilter(this);
    m_window->installEventFilter(this);
    // The page owns the sheet: it goes with the page even though it sits on the window.
    connect(host, &QObject::destroyed, this, &QObject::deleteLater);
    place();
    raise();
    setVisible(host->isVisible());
    if (isVisible()) focusFirstControl();
}

QList<QWidget*> NativeSheet::stops() const {
    QList<QWidget*> found;
    for (QWidget* widget = nextInFocusChain(); widget != this; widget = widget->nextInFocusChain()) {
        if (isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
            found.append(widget);
    }
    return found;
}

void NativeSheet::focusFirstControl() {
    // The focus opens where Return acts: on the default button (the ring shows which one Return
    // presses), else on the first control.
    QWidget* first = nullptr;
    for (auto* button : m_content->findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isVisible() && button->isEnabled() &&
            (button->focusPolicy() & Qt::TabFocus))
            first = button;
    }
    if (!first) {
        const QList<QWidget*> controls = stops();
        if (!controls.isEmpty()) first = controls.constFirst();
    }
    if (first) {
        first->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Content that brings its controls a moment later: the sheet holds the focus till then.
    setFocus(Qt::OtherFocusReason);
    QMetaObject::invokeMethod(
        this, [self = QPointer<NativeSheet>(this)] {
            if (!self || !self->hasFocus()) return;
            const QList<QWidget*> controls = self->stops();
            if (!controls.isEmpty()) controls.constFirst()->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

NativeSheet::~NativeSheet() {
    giveFocusBack();
}

void NativeSheet::giveFocusBack() {
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused != this && !isAncestorOf(focused)) return;
    const BrandKeyboard::Memo opener = m_opener;
    m_opener = {};
    if (opener.widget || opener.scope) BrandKeyboard::giveBack(opener);
}

void NativeSheet::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Before Qt hands the focus to whatever follows in the window.
    if (!event->spontaneous()) giveFocusBack();
}

bool NativeSheet::focusNextPrevChild(bool next) {
    // A control of the sheet that hid or disabled itself with the focus: it waits in the sheet.
    if (BrandKeyboard::holdPushedFocus(this)) return true;
    // Tab goes round the sheet's own controls; nothing behind the sheet takes the focus.
    const QList<QWidget*> controls = stops();
    if (controls.isEmpty()) return true;
    const qsizetype at = controls.indexOf(QApplication::focusWidget());
    qsizetype to = 0;
    if (at < 0) {
        to = next ? 0 : controls.size() - 1;
    } else {
        to = (at + (next ? 1 : controls.size() - 1)) % controls.size();
    }
    controls.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void NativeSheet::setPreferredSize(QSize size) {
    m_preferred = size;
    place();
}

bool NativeSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Resize) place();
    // Leaving the page (not a minimised window) takes the sheet away with it.
    if (watched == m_host && !event->spontaneous()) {
        if (event->type() == QEvent::Hide) hide();
        if (event->type() == QEvent::Show) {
            place();
            show();
            raise();
        }
    }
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
    if (!m_window) return;
    setGeometry(m_window->rect());
    const int roomWidth = qMax(0, width() - 2 * hostMargin);
    const int roomHeight = qMax(0, height() - 2 * hostMargin);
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
