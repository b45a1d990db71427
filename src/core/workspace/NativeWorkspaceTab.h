#pragma once

#include <QString>

#include <array>
#include <optional>

// The pages of the native workspace. The raw value of each case is its name.
enum class NativeWorkspaceTab {
    dashboard,
    today,
    todo,
    week,
    reminders,
    progress,  // draft-review progress; the page titled "Progress" is `dashboard`
    yourIB,
    toolsInbox,
    toolsCAS,
    toolsCASProject,
    toolsPractice,
    toolsZevezeda,
    lexory,
    toolsCamera,
    toolsAudio,
    toolsScrivane,
    draftEditor,
    study,
    profile,
    account,
    schoolConnection,
    customization,
    sync,
    settings,
};

namespace NativeWorkspaceTabs {

[[nodiscard]] const std::array<NativeWorkspaceTab, 24>& allCases();

[[nodiscard]] QString rawValue(NativeWorkspaceTab tab);
// The text the workspace header shows for the page.
[[nodiscard]] QString title(NativeWorkspaceTab tab);
// Exact, case-sensitive match of a raw value.
[[nodiscard]] std::optional<NativeWorkspaceTab> fromRawValue(const QString& raw);

}  // namespace NativeWorkspaceTabs
