/*
 * Stacks a wrapping title over a wrapping subtitle and keeps both labels, so that the subtitle can
 * change later without a rebuild.
 */
#include "workspace/kit/NativeProfileSettingsHeading.h"

#include "app/BrandTheme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* headingLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    // name() drops the alpha, so a translucent colour would come out opaque here.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return label;
}

}  // namespace

NativeProfileSettingsHeading::NativeProfileSettingsHeading(const QString& title, const QString& subtitle,
                                                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("profileSettingsHeading"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    m_title = headingLabel(title, Brand::font(32, QFont::DemiBold, -0.7), Brand::bright, this);
    m_title->setObjectName(QStringLiteral("headingTitleLabel"));
    m_subtitle = headingLabel(subtitle, Brand::font(13), Brand::secondary, this);
    m_subtitle->setObjectName(QStringLiteral("headingSubtitleLabel"));
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
}

// An empty text does not hide the label, so the spacing of 7 under the title stays.
void NativeProfileSettingsHeading::setSubtitle(const QString& subtitle) {
    m_subtitle->setText(subtitle);
}
