#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/NativeStudentFeaturesView.h"
class QPushButton;
class QWebEngineView;
class ShellController;

// "Can't reach <service domain>" with a Retry, over the web view after a failed load.
class OfflineView : public QWidget {
    Q_OBJECT
public:
    explicit OfflineView(QWidget* parent = nullptr);

    [[nodiscard]] QPushButton* retryButton() const { return m_retry; }

signals:
    void retryRequested();

private:
    QPushButton* m_retry = nullptr;
};

// The shell window's content: the web view, the offline notice over it, and the native
// workspace over both while it shows. It owns the window's ShellController, which it makes
// with the web view once the window is on screen: the web engine's start would otherwise hold
// the first frame back by the better part of a second. Until then both are null.
class ShellView : public QWidget {
    Q_OBJECT
public:
    explicit ShellView(QWidget* parent = nullptr);
    ~ShellView() override;

    [[nodiscard]] ShellController* controller() const { return m_controller; }
    [[nodiscard]] QWebEngineView* webView() const { return m_webView; }
    [[nodiscard]] OfflineView* offlineView() const { return m_offline; }
    [[nodiscard]] NativeStudentFeaturesView* workspaceView() const { return m_workspace; }

    // The first path the shell loads: a launch-path override on preview deployments only,
    // else "/desktop-entry".
    [[nodiscard]] static QString firstPath();

    // Where the making of the web content waits once the view is shown (the app puts it after
    // the first window); without one it is made at once.
    using Deferral = std::function<void(std::function<void()> work)>;
    void setWebContentDeferral(Deferral deferral) { m_deferWebContent = std::move(deferral); }

signals:
    // The page or the workspace asks for the overlay or for Dispatch; the app connects them.
    void overlayRequested();
    void dispatchRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createWebContent();
    void updateLayers();
    void layoutLayers();
    void showOfflineNotice(bool shown);

    ShellController* m_controller = nullptr;
    QWebEngineView* m_webView = nullptr;
    OfflineView* m_offline = nullptr;
    QPointer<NativeStudentFeaturesView> m_workspace;
    Deferral m_deferWebContent;
    bool m_didLoad = false;
};
