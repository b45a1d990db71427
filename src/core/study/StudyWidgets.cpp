#include "study/StudyWidgets.h"

#include "app/BrandTheme.h"

#include <QBoxLayout>
#include <QChildEvent>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

namespace studyui {

QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wrap) {
    auto* result = new QLabel(text);
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    result->setWordWrap(wrap);
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, color);
    result->setPalette(palette);
    return result;
}

QWidget* rule() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Brand::hairline);
    line->setPalette(palette);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

QPushButton* button(const QString& title, const BrandButtonStyle& style, const QString& objectName) {
    auto* result = new QPushButton(title);
    result->setObjectName(objectName);
    style.apply(result);
    return result;
}

QWidget* shareControl(const QString& text) {
    auto* control = new QWidget;
    control->setObjectName(QStringLiteral("shareControl"));
    auto* layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* share =
        button(QStringLiteral("Share"), BrandPrimaryButtonStyle::shared(), QStringLiteral("shareButton"));
    auto* copied = label(QStringLiteral("Copied to the clipboard"), Brand::font(11), Brand::secondary, false);
    copied->setObjectName(QStringLiteral("copiedLabel"));
    copied->hide();
    QObject::connect(share, &QPushButton::clicked, copied, [copied, text] {
        QGuiApplication::clipboard()->setText(text);
        copied->show();
        QTimer::singleShot(2500, copied, &QWidget::hide);
    });
    layout->addWidget(share);
    layout->addWidget(copied);
    return control;
}

DeferredCall::DeferredCall(std::function<void()> action, QObject* parent)
    : QObject(parent), m_action(std::move(action)) {}

void DeferredCall::schedule() {
    if (m_pending) return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        m_action();
    });
}

CardButton::CardButton(Look look, QBoxLayout* face, QWidget* parent) : QAbstractButton(parent), m_look(look) {
    setLayout(face);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CardButton::setLook(Look look) {
    m_look = look;
    update();
}

QSize CardButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize(40, 40);
}

QSize CardButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

bool CardButton::hasHeightForWidth() const {
    return layout() && layout()->hasHeightForWidth();
}

int CardButton::heightForWidth(int width) const {
    return layout() ? layout()->totalHeightForWidth(width) : -1;
}

void CardButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, m_look.radius, m_look.radius);
    QColor fill = m_look.fill;
    if (isDown()) fill = fill.lighter(130);
    if (!isEnabled()) painter.setOpacity(1.0);
    painter.fillPath(path, fill);
    painter.setPen(QPen(m_look.stroke, 1));
    painter.drawPath(path);
}

void CardButton::childEvent(QChildEvent* event) {
    // The face's labels and icons must let the click through to the button.
    if (event->added() && event->child()->isWidgetType()) {
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QAbstractButton::childEvent(event);
}

ChipButton::ChipButton(const QString& title, bool selected, const QFont& font, int paddingX, int paddingY,
                       QWidget* parent)
    : QAbstractButton(parent), m_selected(selected), m_paddingX(paddingX), m_paddingY(paddingY) {
    setText(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ChipButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * m_paddingX, metrics.height() + 2 * m_paddingY};
}

void ChipButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, m_selected ? Brand::accent : Brand::active);
    painter.setPen(m_selected ? Brand::onAccent : Brand::body);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace studyui
