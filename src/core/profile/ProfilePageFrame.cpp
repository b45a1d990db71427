#include "profile/ProfilePageFrame.h"

#include "app/BrandTheme.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

QVBoxLayout* profilePageColumn(QWidget* page, int maxWidth, int spacing) {
    Brand::fillBackground(page, Brand::ground);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("pageScrollArea"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Brand::fillBackground(scroll->viewport(), Brand::ground);
    outer->addWidget(scroll);

    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("pageCanvas"));
    Brand::fillBackground(canvas, Brand::ground);
    auto* canvasLayout = new QHBoxLayout(canvas);
    canvasLayout->setContentsMargins(32, 32, 32, 32);
    auto* column = new QWidget(canvas);
    column->setObjectName(QStringLiteral("pageColumn"));
    column->setMaximumWidth(maxWidth);
    column->setAttribute(Qt::WA_StyledBackground, false);
    canvasLayout->addWidget(column, 1);
    canvasLayout->addStretch(0);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    scroll->setWidget(canvas);
    return layout;
}

void setLabelColor(QLabel* label, const QColor& color) {
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
}

QLabel* profileLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                     const QString& objectName) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setLabelColor(label, color);
    if (!objectName.isEmpty()) label->setObjectName(objectName);
    return label;
}

QLabel* profileCaption(const QString& text, qreal tracking, QWidget* parent) {
    return profileLabel(text, Brand::monospacedFont(10, QFont::DemiBold, tracking), Brand::muted, parent);
}
