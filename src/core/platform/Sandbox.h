#pragma once

namespace platform {

// Whether the app runs inside a Flatpak sandbox.
[[nodiscard]] bool isSandboxed();

}  // namespace platform

namespace platform {

// Chromium refuses to run as root with its sandbox on and aborts the whole process. True when
// this process runs as root and nothing switched the web engine's sandbox off
// (QTWEBENGINE_DISABLE_SANDBOX, or --no-sandbox among QTWEBENGINE_CHROMIUM_FLAGS).
[[nodiscard]] bool webEngineWouldRefuseRoot();

}  // namespace platform
