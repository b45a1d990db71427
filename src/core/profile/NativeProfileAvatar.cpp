/*
 * Draws a profile photo cropped to a circle. setValue() turns the stored value into m_image once,
 * and painting uses that image or, when it is null, a person symbol.
 */
#include "profile/NativeProfileAvatar.h"

#include "brand/BrandTheme.h"
#include "brand/Symbols.h"
#include "profile/ProfileAvatar.h"

#include <QPainter>
#include <QPainterPath>

NativeProfileAvatar::NativeProfileAvatar(int size, QWidget* parent) : QWidget(parent), m_size(size) {
    setObjectName(QStringLiteral("profileAvatar"));
    setFixedSize(size, size);
}

void NativeProfileAvatar::setValue(const std::optional<QString>& value) {
    // The profile page sets the value on every refresh; an unchanged one must not cost another
    // decoding.
    if (value == m_value) return;
    m_value = value;
    m_image = profileAvatarImage(value);
    update();
}

void NativeProfileAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The half-pixel inset keeps the 1-pixel outline, which is centred on its path, inside the
    // widget.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.fillPath(clip, Brand::active);
    if (!m_image.isNull()) {
        painter.save();
        painter.setClipPath(clip);
        // Fill the circle: the picture's centre square, scaled.
        const int side = qMin(m_image.width(), m_image.height());
        // A 300 by 200 picture gives a side of 200 and a source square starting at x 50, y 0.
        const QRect source((m_image.width() - side) / 2, (m_image.height() - side) / 2, side, side);
        painter.drawImage(rect(), m_image, source);
        painter.restore();
    } else {
        // A size of 76 gives int(20.52) = 20 for the inset and 36 for the symbol.
        const int inset = int(0.27 * m_size);
        const int symbolSize = m_size - 2 * inset;
        const QPixmap person =
            Symbols::pixmap(QStringLiteral("person.fill"), symbolSize, Brand::secondary, devicePixelRatioF());
        if (!person.isNull()) painter.drawPixmap(QRect(inset, inset, symbolSize, symbolSize), person);
    }
    painter.setPen(QPen(Brand::hairline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
}
