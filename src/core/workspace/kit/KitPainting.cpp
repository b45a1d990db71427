/*
 * Paints rounded cards and builds the labels, text buttons, hairlines and capsules that pages are
 * put together from. paintCard also draws the background of a capsule, and it restores the
 * painter's state before it returns. Labels and capsules get their colour through setLabelColor,
 * which works on the palette, while plainButton uses a style sheet. Each builder hands its widget
 * to the given parent.
 */
#include "workspace/kit/KitPainting.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace Kit {

namespace {

class CapsuleLabel : public QLabel {
public:
    CapsuleLabel(const QColor& fill, QWidget* parent) : QLabel(parent), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        // Half the height makes the ends fully round: a capsule 24 high gets a radius of 12.
        const qreal radius = height() / 2.0;
        paintCard(painter, QRectF(rect()), radius, m_fill, QColor());
        // The base class opens its own painter on this widget, and a widget takes only one at a
        // time, so this one has to end first. The text then lands on top of the fill.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QColor m_fill;
};

}  // namespace

// An invalid colour means none: it leaves out the fill or the stroke, which is how callers ask for
// a card without a border.
void paintCard(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& stroke,
               qreal lineWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill.isValid()) {
        QPainterPath body;
        body.addRoundedRect(rect, radius, radius);
        painter.fillPath(body, fill);
    }
    if (stroke.isValid() && lineWidth > 0) {
        // A pen straddles its path, so the path moves inwards by half the line width to keep the
        // stroke inside rect. With a width of 1 and a radius of 12 the inset is 0.5 and the
        // border's radius 11.5; qMax stops a small radius from going negative.
        const qreal inset = lineWidth / 2;
        const QRectF edge = rect.adjusted(inset, inset, -inset, -inset);
        QPainterPath border;
        border.addRoundedRect(edge, qMax<qreal>(0, radius - inset), qMax<qreal>(0, radius - inset));
        painter.setPen(QPen(stroke, lineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(border);
    }
    painter.restore();
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
              const QString& objectName) {
    auto* result = new QLabel(parent);
    if (!objectName.isEmpty()) result->setObjectName(objectName);
    // Shows markup in the text literally instead of rendering it.
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(true);
    result->setFont(font);
    result->setText(text);
    // An empty text still takes its line, as a stack of lines would show it.
    result->setMinimumHeight(QFontMetrics(font).height());
    result->setAttribute(Qt::WA_TranslucentBackground);
    setLabelColor(result, color);
    return result;
}

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    // Without this a disabled label would fall back to the palette's own disabled colour.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, color);
    label->setPalette(palette);
}

QPushButton* plainButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                         const QString& objectName) {
    auto* button = new QPushButton(text, parent);
    if (!objectName.isEmpty()) button->setObjectName(objectName);
    button->setFont(font);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // name() yields the colour without its alpha. The disabled text repeats the same red, green
    // and blue at alpha 128 of 255, about half strength.
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 2px 0; "
                       "text-align: left; }"
                       "QPushButton:disabled { color: %2; }")
            .arg(color.name(), QStringLiteral("rgba(%1, %2, %3, 128)")
                                   .arg(color.red())
                                   .arg(color.green())
                                   .arg(color.blue())));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

QFrame* hairline(QWidget* parent, const QColor& color) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // A child widget does not paint its Window colour by default; without this the line would not
    // show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    return line;
}

QLabel* capsule(const QString& text, const QFont& font, const QColor& color, const QColor& fill, int paddingX,
                int paddingY, QWidget* parent, const QString& objectName) {
    auto* result = new CapsuleLabel(fill, parent);
    if (!objectName.isEmpty()) result->setObjectName(objectName);
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    result->setText(text);
    // The padding is part of the label's size hint, so 10 and 6 add 20 to the width and 12 to the
    // height around the text.
    result->setContentsMargins(paddingX, paddingY, paddingX, paddingY);
    result->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLabelColor(result, color);
    return result;
}

}  // namespace Kit
