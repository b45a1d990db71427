/*
 * Builds a ghost-styled button with a small chevron beside its title and runs the page's callback
 * on a click.
 */
#include "brand/NativeRouteBackButton.h"

#include "brand/BrandTheme.h"
#include "brand/Symbols.h"

NativeRouteBackButton::NativeRouteBackButton(const QString& title, std::function<void()> action,
                                             QWidget* parent)
    : QPushButton(title, parent) {
    setObjectName(QStringLiteral("backButton"));
    BrandGhostButtonStyle::shared().apply(this);
    // The label's own 12 px font wins over the ghost style's 13.
    setFont(Brand::font(12, QFont::Medium));
    setIcon(
        QIcon(Symbols::pixmap(QStringLiteral("chevron.left"), 12, Brand::secondary, devicePixelRatioF())));
    setIconSize(QSize(12, 12));
    setAccessibleName(title);
    connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function would throw, so a button given no action does nothing
        // when clicked.
        if (action) action();
    });
}
