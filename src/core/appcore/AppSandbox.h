#pragma once

#include <QString>

#include <optional>

class AppSandbox {
public:
    // Whether the app runs sandboxed (inside Flatpak); decided once per run.
    [[nodiscard]] static bool isEnabled();
    // The keyring access group for sandboxed builds. The desktop keyring has no such
    // groups, so there is never one.
    [[nodiscard]] static std::optional<QString> keychainAccessGroup();
};
