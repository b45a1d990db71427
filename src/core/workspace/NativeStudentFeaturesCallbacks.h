#pragma once

#include <QString>

#include <functional>

// The ways the workspace's pages reach the web shell and the app.
struct NativeStudentFeaturesCallbacks {
    std::function<void()> onReturnToApp;
    std::function<void(const QString& path)> onOpenWeb;
    std::function<void()> onSignOut;
    std::function<void()> onShowDispatch;
    std::function<void()> onLaunchOverlay;
    std::function<void(bool granted)> onSetAnalyticsConsent;
    std::function<void(const QString& token)> onSessionEstablished;
};
