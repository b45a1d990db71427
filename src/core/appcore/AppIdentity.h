#pragma once

class QCoreApplication;

namespace AppIdentity {

// One id everywhere: desktop entry, window class, autostart entry and keyring service.
inline constexpr const char* appId = "com.orvanta.TutorlensOverlay";
inline constexpr const char* organizationName = "Orvanta";
inline constexpr const char* applicationName = "TutorlensOverlay";
inline constexpr const char* displayName = "Orvanta";

// Names the running application; call right after creating it.
void apply();

}  // namespace AppIdentity
