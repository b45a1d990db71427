#pragma once

namespace platform {

// Whether the app runs inside a Flatpak sandbox.
[[nodiscard]] bool isSandboxed();

}  // namespace platform
