/*
 * Paints a capsule-shaped chat input with a round send button and turns typing into signals. Each
 * change of the line edit first sets the button's state from the trimmed text, then passes the
 * untrimmed text on as textChanged. Return and a click both come out as submitted, which carries
 * no text, so a listener reads it through text().
 */
#include "brand/BrandGlassChatField.h"

#include "brand/BrandTheme.h"
#include "brand/Symbols.h"
#include "common/Text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
// Stands in for the thinnest blur material: the glass body behind is not blurred on Linux.
const QColor materialFill(255, 255, 255, 10);
}  // namespace

BrandSendButton::BrandSendButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("sendButton"));
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Matches m_hasText, which starts false; from here on setHasText() keeps the two in step.
    setEnabled(false);
}

void BrandSendButton::setHasText(bool hasText) {
    m_hasText = hasText;
    setEnabled(hasText);
    update();
}

void BrandSendButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half the 0.8 rim pen, so the rim's outer edge meets the widget's edge instead
    // of being cut off.
    const QRectF circle = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(materialFill);
    painter.drawEllipse(circle);
    painter.setBrush(Brand::withAlpha(Brand::accent, m_hasText ? 0.95 : 0.35));
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Brand::withAlpha(Qt::white, 0.35), 0.8));
    painter.drawEllipse(circle);
    const QPixmap arrow =
        Symbols::pixmap(QStringLiteral("arrow.up"), 12, Brand::onAccent, devicePixelRatioF());
    if (!arrow.isNull()) {
        const QSizeF size = arrow.deviceIndependentSize();
        // The size is in logical pixels: a pixmap 24 device pixels wide at ratio 2 counts as 12
        // and is placed at (28 - 12) / 2 = 8.
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), arrow);
    }
}

BrandGlassChatField::BrandGlassChatField(const QString& placeholder, QWidget* parent)
    : QWidget(parent), m_field(new QLineEdit(this)), m_send(new BrandSendButton(this)) {
    setObjectName(QStringLiteral("chatField"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_field->setObjectName(QStringLiteral("chatLineEdit"));
    m_field->setPlaceholderText(placeholder);
    m_field->setFrame(false);
    m_field->setFont(Brand::font(13));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; border: none; }")
                               .arg(Brand::bright.name()));
    auto* layout = new QHBoxLayout(this);
    // With the 28-pixel button setting the height, the field is 28 + 6 + 6 = 40 high. The right
    // margin equals the top and bottom ones, so the button sits concentric with the capsule's
    // round end.
    layout->setContentsMargins(14, 6, 6, 6);
    layout->setSpacing(10);
    layout->addWidget(m_field, 1, Qt::AlignVCenter);
    layout->addWidget(m_send, 0, Qt::AlignVCenter);

    // Return does not depend on the button's state: with only spaces typed the button is disabled,
    // yet Return still emits submitted.
    connect(m_field, &QLineEdit::returnPressed, this, &BrandGlassChatField::submitted);
    connect(m_send, &QAbstractButton::clicked, this, &BrandGlassChatField::submitted);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Set before the signal goes out, so a listener finds the button already up to date. Three
        // spaces disable the button but are still passed on as three spaces.
        m_send->setHasText(!common::trimmed(text).isEmpty());
        emit textChanged(text);
    });
}

QString BrandGlassChatField::text() const {
    return m_field->text();
}

void BrandGlassChatField::setText(const QString& text) {
    // QLineEdit emits textChanged for this too, so the button follows and listeners hear of it;
    // setting the text it already has emits nothing.
    m_field->setText(text);
}

void BrandGlassChatField::setFocused(bool focused) {
    if (focused) {
        m_field->setFocus(Qt::OtherFocusReason);
    } else {
        m_field->clearFocus();
    }
}

bool BrandGlassChatField::isFocused() const {
    return m_field->hasFocus();
}

void BrandGlassChatField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the 1-pixel outline falls on whole pixels. A radius of half the height
    // makes the ends semicircles: 40 high gives a body of 39 and a radius of 19.5.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = body.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(body, radius, radius);
    painter.fillPath(capsule, materialFill);
    painter.fillPath(capsule, Brand::withAlpha(Qt::white, 0.08));
    QLinearGradient stroke(body.topLeft(), body.bottomRight());
    stroke.setColorAt(0, Brand::withAlpha(Qt::white, 0.4));
    stroke.setColorAt(1, Brand::withAlpha(Qt::white, 0.08));
    painter.setPen(QPen(QBrush(stroke), 1));
    painter.drawPath(capsule);
}
