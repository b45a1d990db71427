/*
 * Shows a tab's title above the fixed message in a single column row, and publishes the tab's raw
 * value as a property, so that pages sharing one object name can be told apart.
 */
#include "workspace/NativePlaceholderPage.h"

#include "brand/NativePageKit.h"

#include <QVBoxLayout>

NativePlaceholderPage::NativePlaceholderPage(NativeWorkspaceTab tab, QWidget* parent)
    : QWidget(parent), m_tab(tab) {
    setObjectName(QStringLiteral("placeholderPage"));
    setProperty("tab", NativeWorkspaceTabs::rawValue(tab));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* column = new NativePageColumn(760, 32, 22, this);
    column->addRow(
        new NativePageHeading(NativeWorkspaceTabs::title(tab), QString::fromLatin1(message), column));
    layout->addWidget(column);
}
