#pragma once

#include <QString>

#include <functional>
#include <optional>

// The ways the workspace's pages reach the web shell and the app.
struct NativeStudentFeaturesCallbacks {
    std::function<void()> onReturnToApp;
    std::function<void(const QString& path)> onOpenWeb;
    std::function<void()> onSignOut;
    std::function<void()> onShowDispatch;
    std::function<void()> onLaunchOverlay;
    std::function<void(bool granted)> onSetAnalyticsConsent;
    std::function<void(const QString& token)> onSessionEstablished;
    // The web view's "ov_session" cookie, when it holds one.
    std::function<std::optional<QString>()> webSessionToken;
};
