#pragma once

#include "app/ShellNavigationPolicy.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>

#include <chrono>
#include <functional>

class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;
class QWidget;
class ShellWebCoordinator;

// A page of the shell (the main one or a pop-up): every navigation goes through the
// coordinator's policy.
class ShellWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    ShellWebPage(QWebEngineProfile* profile, ShellWebCoordinator* coordinator, QObject* parent = nullptr);

    // Tests only: accepts a certificate error the hook approves (the fake service's own
    // certificate, by its fingerprint). Production sets none, so every certificate error
    // is refused.
    using CertificateAcceptor = std::function<bool(const QWebEngineCertificateError&)>;
    static void setCertificateAcceptor(CertificateAcceptor acceptor);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // Pop-ups are handled when they are requested (newWindowRequested); nothing is left here.
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    QPointer<ShellWebCoordinator> m_coordinator;
};

// Carries out the navigation policy for the shell's pages, publishes their load state for the
// offline notice, and supplies pop-up windows, the microphone permission and downloads.
class ShellWebCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadStateChanged)
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY loadStateChanged)

public:
    explicit ShellWebCoordinator(QObject* parent = nullptr);
    ~ShellWebCoordinator() override;

    [[nodiscard]] bool isLoading() const { return m_state.isLoading; }
    [[nodiscard]] bool isOffline() const { return m_state.isOffline; }
    [[nodiscard]] const QList<QPointer<QWidget>>& popupWindows() const { return m_popupWindows; }

    // Hooks the coordinator into a page's signals.
    void attach(QWebEnginePage* page);

    // The answer to one navigation; carries out the decision's effect.
    bool decideNavigation(QWebEnginePage* page, const QUrl& url, bool isMainFrame);

    // Moves a finished download into place (on a worker thread); common::AtomicFile::moveInto
    // unless a test puts a stand-in here.
    using DownloadMover = std::function<bool(const QString& from, const QString& to, QString* error)>;
    static void setDownloadMoverForTesting(DownloadMover mover);

    // How long a load of the shell's page may go without showing a document of its own before
    // it ends like a failed one (30 s).
    static std::chrono::milliseconds stallLimit();
    static void setStallLimitForTesting(std::chrono::milliseconds limit);
    // What the bound's passing does, now.
    void checkForStallForTesting() { onLoadStalled(); }

signals:
    void loadStateChanged();
    // What a navigation asks of the app and of the shell; the shell passes them on.
    void dispatchRequested();
    void overlayRequested();
    void pathRequested(const QString& path);
    // A page has finished loading: its session cookie may be new.
    void loadFinished();

private:
    void onLoadingChanged(QWebEnginePage* page, const QWebEngineLoadingInfo& info);
    void onLoadStalled();
    void onNewWindowRequested(QWebEnginePage* page, QWebEngineNewWindowRequest& request);
    void onFeaturePermission(QWebEnginePage* page, const QUrl& origin, QWebEnginePage::Feature feature);
    void onDownloadRequested(QWebEngineDownloadRequest* download);

    ShellLoadState m_state;
    // The shell's own page (the first attached): only its loads can leave the window blank.
    QPointer<QWebEnginePage> m_mainPage;
    QTimer m_stallTimer;
    QDateTime m_loadStartedAt;
    QList<QPointer<QWebEnginePage>> m_pages;
    QList<QPointer<QWidget>> m_popupWindows;
};
