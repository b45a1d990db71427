/*
 * Draws a back button by hand, with a rounded outline, a chevron and the title, and passes clicks
 * to the given callback. sizeHint and paintEvent use the same padding, chevron and gap values, so
 * a change to the layout must reach both.
 */
#include "workspace/kit/NativeRouteBackButton.h"

#include "app/BrandTheme.h"
#include "app/Symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int paddingX = 12;
constexpr int paddingY = 8;
constexpr int chevronSize = 12;
constexpr int chevronGap = 6;

}  // namespace

NativeRouteBackButton::NativeRouteBackButton(const QString& title, std::function<void()> action, QWidget* parent)
    : QPushButton(title, parent) {
    setObjectName(QStringLiteral("backButton"));
    // The label's own 12 px font, not the ghost style's 13.
    setFont(Brand::font(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
    connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
        // An empty callback is allowed; the click then does nothing.
        if (action) action();
    });
}

// A title 40 wide gives 24 + 12 + 6 + 40 = 82. The height follows the taller of text and chevron.
QSize NativeRouteBackButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {paddingX * 2 + chevronSize + chevronGap + metrics.horizontalAdvance(text()),
            paddingY * 2 + qMax(metrics.height(), chevronSize)};
}

void NativeRouteBackButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    const QColor foreground = pressed ? Brand::bright : Brand::secondary;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.setPen(QPen(pressed ? Brand::edge : Brand::hairline, 1));
    painter.drawPath(outline);

    // Fetched on each paint, so the tint follows the pressed state and the sharpness follows the
    // current screen.
    const QPixmap chevron =
        Symbols::pixmap(QStringLiteral("chevron.left"), chevronSize, foreground, devicePixelRatioF());
    const int top = (height() - chevronSize) / 2;
    if (!chevron.isNull()) painter.drawPixmap(QRect(paddingX, top, chevronSize, chevronSize), chevron);
    painter.setPen(foreground);
    painter.setFont(font());
    // The text starts at 30 and gets the width less 42, which at the hinted width of 82 is exactly
    // the title's 40.
    const QRect textArea(paddingX + chevronSize + chevronGap, 0, width() - paddingX * 2 - chevronSize - chevronGap,
                         height());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}
