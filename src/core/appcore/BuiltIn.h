#pragma once

// The service addresses and fixed values that the app is built with, kept in one place.

namespace BuiltIn {

// The hosted Orvanta service: REST API, completion endpoint and web application.
inline constexpr const char* serviceURL = "https://app.orvanta.com";
// The registrable domain of the service host, and the public website under it.
inline constexpr const char* serviceDomain = "orvanta.com";
inline constexpr const char* publicWebsiteHost = "www.orvanta.com";
// Hosts of the service's preview deployments end with this.
inline constexpr const char* previewHostSuffix = ".orvanta-preview.app";
// The identity providers' account sign-in pages, which may show inside the web shell.
inline constexpr const char* oauthHosts[] = {"accounts.google.com", "login.microsoftonline.com"};

// Stand-in sessions, not secrets: the service accepts the preview session only on preview
// deployments, and the developer session only on a service running on this computer.
inline constexpr const char* previewPlaceholderToken = "preview-session";
inline constexpr const char* previewPlaceholderWord = "preview";
inline constexpr const char* developerPlaceholderToken = "dev-token";

// The service's watcher tokens begin with this, which tells them from session tokens.
inline constexpr const char* watcherTokenPrefix = "owt";

// The school-bridge browser extension, the one origin its native-messaging host answers.
inline constexpr const char* schoolBridgeExtensionId = "kbdhnmfjpeoclcgmpfhokbnjlhacgkpa";

inline constexpr const char* supportEmail = "support@orvanta.com";

}  // namespace BuiltIn
