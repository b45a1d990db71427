#include "brand/NativePageKit.h"

#include "brand/BrandFocusReveal.h"
#include "brand/BrandKeyboard.h"
#include "brand/BrandSpinner.h"
#include "brand/KitPainting.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

namespace {

// The card's border, drawn over the content as a transparent top layer.
class PanelBorder : public QWidget {
public:
    explicit PanelBorder(NativePanel* panel) : QWidget(panel), m_panel(panel) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const auto& look = m_panel->look();
        Kit::paintCard(painter, QRectF(rect()), look.radius, QColor(), look.stroke, look.lineWidth);
    }

private:
    NativePanel* m_panel;
};

QPushButton* button(const QString& title, const BrandButtonStyle& style, std::function<void()> action,
                    QWidget* parent, const QString& objectName) {
    auto* result = new QPushButton(title, parent);
    result->setObjectName(objectName);
    style.apply(result);
    QObject::connect(result, &QPushButton::clicked, parent, [action = std::move(action)] {
        if (action) action();
    });
    return result;
}

}  // namespace

NativePanel::NativePanel(QWidget* parent) : NativePanel(Look{}, parent) {}

NativePanel::NativePanel(Look look, QWidget* parent) : QWidget(parent), m_look(std::move(look)) {
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    m_border = new PanelBorder(this);
    m_border->raise();
}

void NativePanel::setLook(const Look& look) {
    m_look = look;
    update();
    m_border->update();
}

void NativePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Kit::paintCard(painter, QRectF(rect()), m_look.radius, m_look.fill, QColor());
}

void NativePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_border->setGeometry(rect());
    m_border->raise();
}

void NativePanel::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // Content added later must stay under the border.
    if (event->added() && m_border && event->child() != m_border) m_border->raise();
}

NativePanel* nativePanel(QWidget* content, QWidget* parent) {
    auto* panel = new NativePanel(parent);
    panel->body()->addWidget(content);
    return panel;
}

QWidget* nativeProgressIndicator(const QString& text, QWidget* parent) {
    auto* indicator = new QWidget(parent);
    indicator->setObjectName(QStringLiteral("progressIndicator"));
    auto* row = new QHBoxLayout(indicator);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new BrandSpinner(14, indicator), 0, Qt::AlignVCenter);
    row->addWidget(Kit::label(text, Brand::font(13), Brand::secondary, indicator,
                              QStringLiteral("progressLabel")),
                   1);
    return indicator;
}

NativePageHeading::NativePageHeading(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pageHeading"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 4);
    stack->setSpacing(8);
    m_title = Kit::label(title, Brand::font(32, QFont::DemiBold, -0.7), Brand::bright, this,
                         QStringLiteral("headingTitleLabel"));
    m_subtitle =
        Kit::label(subtitle, Brand::font(13), Brand::secondary, this, QStringLiteral("headingSubtitleLabel"));
    stack->addWidget(m_title);
    stack->addWidget(m_subtitle);
}

NativeMetric::NativeMetric(const QString& value, const QString& label, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("metric"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    stack->addWidget(Kit::label(value, Brand::monospacedFont(19, QFont::DemiBold), Brand::bright, this,
                                QStringLiteral("metricValueLabel")));
    stack->addWidget(Kit::label(label, Brand::monospacedFont(9, QFont::Medium, 0.6), Brand::muted, this,
                                QStringLiteral("metricCaptionLabel")));
}

NativeMessagePanel::NativeMessagePanel(const QString& title, const QString& message,
                                       std::function<void()> retry, QWidget* parent)
    : NativePanel(parent) {
    setObjectName(QStringLiteral("messagePanel"));
    body()->setContentsMargins(18, 18, 18, 18);
    body()->setSpacing(12);
    body()->addWidget(Kit::label(title, Brand::font(17, QFont::DemiBold), Brand::bright, this,
                                 QStringLiteral("messageTitleLabel")));
    body()->addWidget(
        Kit::label(message, Brand::font(12), Brand::secondary, this, QStringLiteral("messageTextLabel")));
    body()->addWidget(button(QStringLiteral("Try again"), BrandGhostButtonStyle::shared(), std::move(retry),
                             this, QStringLiteral("tryAgainButton")),
                      0, Qt::AlignLeft);
}

void NativeMessagePanel::noteTries(int tries) {
    if (QLabel* note = failedAgainNote(tries, this)) body()->insertWidget(2, note);
}

QLabel* failedAgainNote(int tries, QWidget* parent) {
    if (tries < 2) return nullptr;
    return Kit::label(QStringLiteral("Still unavailable after %1 tries.").arg(tries), Brand::font(12, QFont::Medium),
                      Brand::warning, parent, QStringLiteral("triesLabel"));
}

NativeEmptyState::NativeEmptyState(const QString& title, const QString& message, const QString& actionTitle,
                                   std::function<void()> action, QWidget* parent)
    : NativePanel(parent) {
    setObjectName(QStringLiteral("emptyState"));
    body()->setContentsMargins(22, 22, 22, 22);
    body()->setSpacing(12);
    body()->addWidget(Kit::label(title, Brand::font(19, QFont::DemiBold), Brand::bright, this,
                                 QStringLiteral("emptyStateTitleLabel")));
    body()->addWidget(Kit::label(message, Brand::font(13), Brand::secondary, this,
                                 QStringLiteral("emptyStateMessageLabel")));
    auto* act = button(actionTitle, BrandPrimaryButtonStyle::shared(), std::move(action), this,
                       QStringLiteral("emptyStateActionButton"));
    // The button keeps a clickable size even with an empty caption.
    act->setMinimumSize(44, 28);
    body()->addWidget(act, 0, Qt::AlignLeft);
}

NativeTodayNotice::NativeTodayNotice(const QString& title, const QString& message, QWidget* parent)
    : NativePanel(parent) {
    setObjectName(QStringLiteral("todayNotice"));
    body()->setContentsMargins(16, 16, 16, 16);
    body()->setSpacing(6);
    body()->addWidget(Kit::label(title, Brand::font(17, QFont::DemiBold), Brand::bright, this,
                                 QStringLiteral("noticeTitleLabel")));
    body()->addWidget(
        Kit::label(message, Brand::font(12), Brand::secondary, this, QStringLiteral("noticeMessageLabel")));
}

NativePageColumn::NativePageColumn(int maxWidth, int padding, int spacing, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("pageScroll"));
    // Tab goes from control to control; the scroller itself is no stop. Whatever gets the focus
    // in it comes into view.
    setFocusPolicy(Qt::NoFocus);
    BrandFocusReveal::follow(this);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Brand::fillBackground(this, Brand::ground);
    viewport()->setAutoFillBackground(false);

    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("pageCanvas"));
    Brand::fillBackground(canvas, Brand::ground);
    auto* outer = new QHBoxLayout(canvas);
    outer->setContentsMargins(padding, padding, padding, padding);
    outer->setSpacing(0);
    m_column = new QWidget(canvas);
    m_column->setObjectName(QStringLiteral("pageColumn"));
    m_column->setMaximumWidth(maxWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_rows = new QVBoxLayout(m_column);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(spacing);
    m_rows->addStretch(1);
    outer->addWidget(m_column, 1);
    outer->addStretch(0);  // takes what is left beside a column at its widest
    setWidget(canvas);
}

void NativePageColumn::addRow(QWidget* row) {
    m_rows->insertWidget(m_rows->count() - 1, row);
}

void NativePageColumn::clearRows() {
    clearRowsAfter(0);
}

void NativePageColumn::clearRowsAfter(int keep) {
    while (m_rows->count() > keep + 1) {
        QLayoutItem* item = m_rows->takeAt(keep);
        if (QWidget* widget = item->widget()) {
            // Out of the tree at once (a search by name no longer finds it), deleted once the
            // event that may have asked for this has ended.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

bool NativePageColumn::focusNextPrevChild(bool next) {
    // A control of the page that hid or disabled itself with the focus: the focus waits in the
    // page, never passing through the next control in the window (the header's, say).
    if (BrandKeyboard::holdPushedFocus(this)) return true;
    // Not QScrollArea's own scrolling to the new control: the kit's reveal does that, the same
    // way for the focus arriving from outside the page.
    return QWidget::focusNextPrevChild(next);
}

void NativePageColumn::keepScrollPosition() {
    if (!m_keptScroll) m_keptScroll = verticalScrollBar()->value();
    widget()->setMinimumHeight(widget()->height());
    scheduleSettle();
}

void NativePageColumn::revealWhenLaidOut(QWidget* widget) {
    m_reveal = widget;
    // The result is what the student reads now, not the control the focus comes back to.
    BrandFocusReveal::yield(this);
    scheduleSettle();
}

void NativePageColumn::scheduleSettle() {
    if (m_settlePending) return;
    m_settlePending = true;
    // Two turns: the new rows are added after this is asked for, and Qt shows them on a call it
    // queues then; only shown rows take room in the layout.
    QMetaObject::invokeMethod(
        this, [this] { QMetaObject::invokeMethod(this, &NativePageColumn::settle, Qt::QueuedConnection); },
        Qt::QueuedConnection);
}

void NativePageColumn::settle() {
    m_settlePending = false;
    // The new rows' layout requests are still queued (each level posts the next): run them now,
    // so the positions read below are the ones the student will see.
    for (int level = 0; level < 4; ++level) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (m_keptScroll) {
        widget()->setMinimumHeight(0);
        if (QLayout* layout = widget()->layout()) layout->activate();
        verticalScrollBar()->setValue(*m_keptScroll);
        m_keptScroll.reset();
    }
    if (QPointer<QWidget> reveal = std::exchange(m_reveal, nullptr); reveal && isAncestorOf(reveal)) {
        if (QLayout* layout = widget()->layout()) layout->activate();
        // Taller than the view: its top (a title, the first field) is what the student reads first.
        const QRect where(reveal->mapTo(widget(), QPoint(0, 0)), reveal->size());
        if (where.height() + 32 > viewport()->height()) {
            verticalScrollBar()->setValue(where.top() - 16);
        } else {
            ensureWidgetVisible(reveal, 0, 16);
        }
        BrandFocusReveal::yield(this);
    } else {
        BrandFocusReveal::recheck(this);
    }
}
