/*
 * Stacks a title label over a smaller subtitle label in a column without margins, 7 px apart, so
 * the space around the heading is left to whoever places it.
 */
#include "brand/NativeProfileSettingsHeading.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"

#include <QLabel>
#include <QVBoxLayout>

NativeProfileSettingsHeading::NativeProfileSettingsHeading(const QString& title, const QString& subtitle,
                                                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("profileSettingsHeading"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    m_title = Kit::label(title, Brand::font(32, QFont::DemiBold, -0.7), Brand::bright, this,
                         QStringLiteral("headingTitleLabel"));
    m_subtitle =
        Kit::label(subtitle, Brand::font(13), Brand::secondary, this, QStringLiteral("headingSubtitleLabel"));
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
}

// Replaces the text only; the font, colour and object name stay as the constructor set them.
void NativeProfileSettingsHeading::setSubtitle(const QString& subtitle) {
    m_subtitle->setText(subtitle);
}
