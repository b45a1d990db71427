#pragma once

#include "app/NativeStudentFeaturesCallbacks.h"
#include "service/NativeAccount.h"
#include "workspace/NativeWorkspaceTab.h"

#include <optional>

class NativeWorkspaceNavigation;
class QWidget;

// What the workspace container hands to the page it builds: its callbacks, the account (only
// the settings page takes it) and the navigation it shows (the shared one in the app).
struct NativeWorkspacePageInputs {
    const NativeStudentFeaturesCallbacks& callbacks;
    const std::optional<NativeAccount>& account;
    NativeWorkspaceNavigation& navigation;
};

// One row of the page table: how a tab's page is built, and how a page already showing takes
// renewed inputs (a redraw that is not a change of tab keeps the page and its state).
struct NativeWorkspacePageRow {
    using Build = QWidget* (*)(const NativeWorkspacePageInputs& inputs, QWidget* parent);
    using Renew = void (*)(QWidget* page, const NativeWorkspacePageInputs& inputs);

    Build build = nullptr;
    Renew renew = nullptr;  // none: the page takes nothing that changes
};

// Which page each workspace tab shows. A tab whose page is not in this version shows a small
// placeholder page with its title.
namespace NativeWorkspacePageTable {

[[nodiscard]] NativeWorkspacePageRow row(NativeWorkspaceTab tab);
// Builds the page of `tab` in its initial state.
[[nodiscard]] QWidget* build(NativeWorkspaceTab tab, const NativeWorkspacePageInputs& inputs,
                             QWidget* parent);
// Hands the page of `tab` the container's current inputs.
void renew(NativeWorkspaceTab tab, QWidget* page, const NativeWorkspacePageInputs& inputs);

}  // namespace NativeWorkspacePageTable
