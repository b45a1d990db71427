/*
 * Builds the page as two panels under a heading in one ToolsPage column: the first opens the
 * overlay, the second opens Dispatch. Control leaves through the two callbacks handed to the
 * constructor, each kept inside the click handler of its button, while the navigation goes to the
 * heading. All the work happens in the constructor, so nothing here changes the page later.
 */
#include "tools/NativeScrivanePage.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/Symbols.h"
#include "workspace/ToolsPageKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Both callbacks are taken by value so that they can be moved into the click handlers, which then
// own them. The navigation is a reference and stays with its owner.
NativeScrivanePage::NativeScrivanePage(std::function<void()> onLaunchOverlay,
                                       std::function<void()> onShowDispatch,
                                       NativeWorkspaceNavigation& navigation, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new ToolsPage(this);
    outer->addWidget(page);

    page->addRow(
        new ToolsHeading(QStringLiteral("Scrivane"),
                         QStringLiteral("The desktop feedback layer is already native on this computer."),
                         NativeWorkspaceTab::today, navigation));

    // Panels, labels and nested layouts are created without a parent. Qt gives them one when their
    // layout is added to a widget's layout, so each has to end up in a row of the page.
    auto* overlayPanel = new ToolsPanel;
    overlayPanel->body()->setSpacing(15);
    auto* intro = new QHBoxLayout;
    intro->setSpacing(14);
    intro->setAlignment(Qt::AlignTop);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("overlayIconLabel"));
    icon->setPixmap(Symbols::pixmap(QStringLiteral("macwindow"), 28, Brand::body, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    intro->addWidget(icon, 0, Qt::AlignTop);
    auto* introText = new QVBoxLayout;
    introText->setSpacing(5);
    introText->addWidget(Kit::label(QStringLiteral("Open Scrivane over your work"),
                                    Brand::font(21, QFont::DemiBold), Brand::bright, nullptr,
                                    QStringLiteral("overlayTitleLabel")));
    introText->addWidget(
        Kit::label(QStringLiteral("Use the native overlay for feedback while you write instead of "
                                  "opening another page inside Orvanta."),
                   Brand::font(12), Brand::secondary));
    // Stretch 1 hands the text column the width that the icon, with stretch 0, leaves over.
    intro->addLayout(introText, 1);
    overlayPanel->body()->addLayout(intro);
    auto* openOverlay = new QPushButton(QStringLiteral("Open Scrivane"));
    openOverlay->setObjectName(QStringLiteral("openScrivaneButton"));
    BrandLargePrimaryButtonStyle::shared().apply(openOverlay);
    // Calling an empty std::function throws, so an unset callback leaves the click without effect.
    connect(openOverlay, &QPushButton::clicked, this, [onLaunchOverlay = std::move(onLaunchOverlay)] {
        if (onLaunchOverlay) onLaunchOverlay();
    });
    overlayPanel->body()->addWidget(openOverlay);
    page->addRow(overlayPanel);

    auto* dispatchPanel = new ToolsPanel;
    auto* dispatchRow = new QHBoxLayout;
    auto* dispatchText = new QVBoxLayout;
    dispatchText->setSpacing(4);
    dispatchText->addWidget(Kit::label(QStringLiteral("SCHOOL DISPATCH"),
                                       Brand::monospacedFont(9, QFont::DemiBold), Brand::muted));
    dispatchText->addWidget(Kit::label(QStringLiteral("Manage the desktop school bridge and sync status."),
                                       Brand::font(12), Brand::secondary));
    // The stretch pushes the button to the right edge of the row.
    dispatchRow->addLayout(dispatchText, 1);
    auto* openDispatch = new QPushButton(QStringLiteral("Open Dispatch"));
    openDispatch->setObjectName(QStringLiteral("openDispatchButton"));
    BrandGhostButtonStyle::shared().apply(openDispatch);
    connect(openDispatch, &QPushButton::clicked, this, [onShowDispatch = std::move(onShowDispatch)] {
        if (onShowDispatch) onShowDispatch();
    });
    dispatchRow->addWidget(openDispatch, 0, Qt::AlignVCenter);
    dispatchPanel->body()->addLayout(dispatchRow);
    page->addRow(dispatchPanel);
}
