/*
 * Asks the platform layer once whether the run is sandboxed and keeps that answer.
 */
#include "appcore/AppSandbox.h"

#include "platform/Sandbox.h"

bool AppSandbox::isEnabled() {
    static const bool enabled = platform::isSandboxed();
    return enabled;
}

std::optional<QString> AppSandbox::keychainAccessGroup() {
    return std::nullopt;
}
