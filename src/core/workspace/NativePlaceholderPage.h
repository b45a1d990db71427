#pragma once

#include "workspace/NativeWorkspaceTab.h"

#include <QWidget>

// The page of a tab that this version does not have yet: its title and one line saying so.
class NativePlaceholderPage : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* message = "This page is not available in this version.";

    explicit NativePlaceholderPage(NativeWorkspaceTab tab, QWidget* parent = nullptr);

    [[nodiscard]] NativeWorkspaceTab tab() const { return m_tab; }

private:
    NativeWorkspaceTab m_tab;
};
