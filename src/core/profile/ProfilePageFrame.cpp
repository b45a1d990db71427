/*
 * Builds the widgets that profile pages are put together from, creating them under the parent
 * passed in so that Qt's object tree owns them.
 */
#include "profile/ProfilePageFrame.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/NativePageKit.h"

#include <QLabel>
#include <QVBoxLayout>

NativePageColumn* profilePageColumn(QWidget* page, int maxWidth, int spacing) {
    Brand::fillBackground(page, Brand::ground);
    // `page` must not have a layout yet: Qt refuses to install a second one on the same widget.
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new NativePageColumn(maxWidth, 32, spacing, page);
    outer->addWidget(column);
    return column;
}

QWidget* layoutRow(QLayout* layout, QWidget* parent) {
    auto* row = new QWidget(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    // From here the row owns the layout, and the widgets already in it become the row's children.
    row->setLayout(layout);
    return row;
}

QLabel* profileCaption(const QString& text, qreal tracking, QWidget* parent) {
    return Kit::label(text, Brand::monospacedFont(10, QFont::DemiBold, tracking), Brand::muted, parent);
}

NativePanel* profileLoadingCard(const QString& text, QWidget* parent) {
    auto* card = new NativePanel(parent);
    card->setObjectName(QStringLiteral("loadingCard"));
    card->body()->setContentsMargins(20, 20, 20, 20);
    card->body()->addWidget(nativeProgressIndicator(text, card));
    return card;
}
