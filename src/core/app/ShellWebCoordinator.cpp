#include "app/ShellWebCoordinator.h"

#include "app/ShellController.h"
#include "common/AtomicFile.h"
#include "common/FileRemoval.h"
#include "common/LogCategories.h"
#include "common/TemporaryFolder.h"
#include "platform/FilePicker.h"
#include "platform/Notifications.h"
#include "platform/Services.h"
#include "school/OffThread.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <qcorosignal.h>

#include <optional>

namespace {

ShellWebPage::CertificateAcceptor& certificateAcceptor() {
    static ShellWebPage::CertificateAcceptor acceptor;
    return acceptor;
}

// Carries the end of a download out of it, so the wait ends even when the download object is
// destroyed first (with its profile, as the app quits).
class DownloadEnd : public QObject {
    Q_OBJECT
signals:
    void reached();
};

ShellWebCoordinator::DownloadMover& downloadMover() {
    static ShellWebCoordinator::DownloadMover mover;
    return mover;
}

bool moveDownload(const QString& from, const QString& to, QString* error) {
    if (const ShellWebCoordinator::DownloadMover& mover = downloadMover()) return mover(from, to, error);
    return common::AtomicFile::moveInto(from, to, std::nullopt, error);
}

// "name (2).ext", the first such name that is free in the folder, taken by creating an empty
// file there: placements run side by side, and one that only looked could pick the same name as
// another and replace its file. Nothing when a name cannot be created for another reason.
std::optional<QString> takeFreeName(const QString& folder, const QString& name) {
    const QDir dir(folder);
    const QFileInfo info(name);
    const QString suffix = info.completeSuffix().isEmpty() ? QString() : QLatin1Char('.') + info.completeSuffix();
    for (int number = 1;; ++number) {
        const QString candidate =
            number == 1 ? dir.filePath(name)
                        : dir.filePath(QStringLiteral("%1 (%2)%3").arg(info.baseName()).arg(number).arg(suffix));
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return candidate;
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) return std::nullopt;
    }
}

// Where a finished download ended up: the chosen place, else a free name in the Downloads
// folder, else where it was received. Blocking: a move to another file system copies.
struct Placement {
    QString path;
    bool asChosen = false;
};

Placement placeDownload(const QString& received, const QString& chosen) {
    QString problem;
    // One rename over a file in the way, so it goes only once the new one is in place.
    if (moveDownload(received, chosen, &problem)) return {chosen, true};
    qCWarning(common::lcApp).noquote() << "a finished download could not be moved to the chosen place:" << problem;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QDir().mkpath(downloads)) {
        if (const std::optional<QString> fallback = takeFreeName(downloads, QFileInfo(chosen).fileName())) {
            if (moveDownload(received, *fallback, &problem)) return {*fallback, false};
            QFile::remove(*fallback);
        } else {
            problem = QStringLiteral("no free name could be created");
        }
        qCWarning(common::lcApp).noquote() << "nor to the Downloads folder:" << problem;
    }
    return {received, false};
}

// The engine wants a download accepted before its request returns, and the place cannot change
// after that; the student's answer comes later. So the download runs into a private folder of
// its own and moves to the chosen place once both the answer and the last byte are there.
QCoro::Task<void> saveDownload(QPointer<QWebEngineDownloadRequest> download, QPointer<QWidget> parent,
                               QString staging, QString suggested) {
    // Emptied when a finished file has to stay in it.
    QString stagingToRemove = staging;
    const auto removal = qScopeGuard([&stagingToRemove] {
        if (!stagingToRemove.isEmpty()) common::removeEntry(stagingToRemove);
    });
    const QString received = QDir(staging).filePath(download->downloadFileName());
    platform::FilePicker::SaveRequest request;
    request.suggestedPath = std::move(suggested);
    const std::optional<QString> chosen =
        co_await platform::Services::instance().filePicker().chooseSaveLocation(parent.data(),
                                                                                std::move(request));
    if (!download) co_return;
    if (!chosen) {
        download->cancel();
        co_return;
    }
    if (!download->isFinished()) {
        DownloadEnd end;
        QObject::connect(download.data(), &QWebEngineDownloadRequest::isFinishedChanged, &end,
                         [&end] { emit end.reached(); });
        QObject::connect(download.data(), &QObject::destroyed, &end, [&end] { emit end.reached(); });
        co_await qCoro(&end, &DownloadEnd::reached);
    }
    if (!download || download->state() != QWebEngineDownloadRequest::DownloadCompleted) {
        qCInfo(common::lcApp) << "a download ended without completing";
        co_return;
    }
    // Off the UI thread: a move to a USB stick copies the whole file.
    QCoro::Task<Placement> placing = offThread([received, target = *chosen] { return placeDownload(received, target); });
    const Placement placed = co_await std::move(placing);
    if (placed.asChosen) co_return;
    if (placed.path == received) stagingToRemove.clear();
    platform::Services::instance().notifications().post(
        {QStringLiteral("Download saved elsewhere"),
         QStringLiteral("%1 could not be saved where you chose. It is in %2.")
             .arg(QFileInfo(*chosen).fileName(), QDir::toNativeSeparators(placed.path)),
         {}});
}

std::chrono::milliseconds& stallLimitSetting() {
    static std::chrono::milliseconds limit = std::chrono::seconds(30);
    return limit;
}

// Whether the page committed a document (or moved within one) since `since`: its history
// holds only committed entries, each stamped when it committed.
bool committedSince(QWebEnginePage* page, const QDateTime& since) {
    const QWebEngineHistoryItem current = page->history()->currentItem();
    return current.isValid() && current.lastVisited().isValid() && current.lastVisited() >= since;
}

void later(QObject* context, std::function<void()> work) {
    QTimer::singleShot(0, context, std::move(work));
}

ShellMediaRequest mediaRequestOf(QWebEnginePage::Feature feature) {
    switch (feature) {
        case QWebEnginePage::MediaAudioCapture:
            return ShellMediaRequest::microphone;
        case QWebEnginePage::MediaVideoCapture:
            return ShellMediaRequest::camera;
        case QWebEnginePage::MediaAudioVideoCapture:
            return ShellMediaRequest::cameraAndMicrophone;
        default:
            return ShellMediaRequest::other;
    }
}

}  // namespace

// --- page ---

ShellWebPage::ShellWebPage(QWebEngineProfile* profile, ShellWebCoordinator* coordinator, QObject* parent)
    : QWebEnginePage(profile, parent), m_coordinator(coordinator) {
    connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
        QWebEngineCertificateError answer = error;
        const CertificateAcceptor& acceptor = certificateAcceptor();
        if (acceptor && acceptor(error)) {
            answer.acceptCertificate();
        } else {
            answer.rejectCertificate();
        }
    });
    if (coordinator) coordinator->attach(this);
}

void ShellWebPage::setCertificateAcceptor(CertificateAcceptor acceptor) {
    certificateAcceptor() = std::move(acceptor);
}

bool ShellWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (!m_coordinator) return true;
    return m_coordinator->decideNavigation(this, url, isMainFrame);
}

QWebEnginePage* ShellWebPage::createWindow(WebWindowType) {
    return nullptr;
}

// --- coordinator ---

ShellWebCoordinator::ShellWebCoordinator(QObject* parent) : QObject(parent) {
    connect(ShellController::profile(), &QWebEngineProfile::downloadRequested, this,
            &ShellWebCoordinator::onDownloadRequested);
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &ShellWebCoordinator::onLoadStalled);
}

std::chrono::milliseconds ShellWebCoordinator::stallLimit() {
    return stallLimitSetting();
}

void ShellWebCoordinator::setStallLimitForTesting(std::chrono::milliseconds limit) {
    stallLimitSetting() = limit;
}

void ShellWebCoordinator::setDownloadMoverForTesting(DownloadMover mover) {
    downloadMover() = std::move(mover);
}

ShellWebCoordinator::~ShellWebCoordinator() {
    for (const QPointer<QWidget>& window : std::as_const(m_popupWindows)) delete window.data();
}

void ShellWebCoordinator::attach(QWebEnginePage* page) {
    if (m_pages.isEmpty()) m_mainPage = page;
    m_pages.append(page);
    connect(page, &QWebEnginePage::loadingChanged, this,
            [this, page](const QWebEngineLoadingInfo& info) { onLoadingChanged(page, info); });
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [this, page](QWebEngineNewWindowRequest& request) { onNewWindowRequested(page, request); });
    connect(page, &QWebEnginePage::featurePermissionRequested, this,
            [this, page](const QUrl& origin, QWebEnginePage::Feature feature) {
                onFeaturePermission(page, origin, feature);
            });
    QPointer<QWebEnginePage> guarded(page);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this, guarded](QWebEnginePage::RenderProcessTerminationStatus, int) {
                later(this, [guarded] {
                    if (guarded) guarded->triggerAction(QWebEnginePage::Reload);
                });
            });
}

bool ShellWebCoordinator::decideNavigation(QWebEnginePage* page, const QUrl& url, bool isMainFrame) {
    using Effect = ShellNavigationDecision::Effect;
    using Verdict = ShellNavigationDecision::Verdict;
    const ShellNavigationDecision decision = ShellNavigationPolicy::decideAction({url, isMainFrame, false});

    switch (decision.effect) {
        case Effect::none:
            break;
        case Effect::showDispatch:
            emit dispatchRequested();
            break;
        case Effect::openExternally:
            QDesktopServices::openUrl(decision.url);
            break;
        case Effect::startSignIn:
            ShellController::setAwaitingOAuthCallback(true);
            QDesktopServices::openUrl(decision.url);
            break;
        case Effect::loadPath:
            later(this, [this, path = decision.path] { emit pathRequested(path); });
            break;
        case Effect::launchOverlay:
            later(this, [this] { emit overlayRequested(); });
            break;
    }
    if (decision.verdict == Verdict::download) {
        QPointer<QWebEnginePage> guarded(page);
        later(this, [guarded, url] {
            if (guarded) guarded->download(url);
        });
        return false;
    }
    return decision.verdict == Verdict::allow;
}

void ShellWebCoordinator::onLoadingChanged(QWebEnginePage* page, const QWebEngineLoadingInfo& info) {
    const ShellLoadEvent event =
        ShellNavigationPolicy::loadEventFor(info.status(), info.errorDomain(), info.errorCode());
    // What the engine said, without the address (it may carry a sign-in code).
    if (event == ShellLoadEvent::failed)
        qCInfo(common::lcApp) << "A page's load failed:" << info.errorString() << "(" << info.errorDomain()
                              << info.errorCode() << ")";
    if (page == m_mainPage) {
        // Timed from the engine's own start of the navigation, not from when the app asked.
        if (event == ShellLoadEvent::started) {
            m_loadStartedAt = QDateTime::currentDateTimeUtc();
            m_stallTimer.start(stallLimitSetting());
        } else {
            m_stallTimer.stop();
        }
    }
    const ShellLoadState next = ShellNavigationPolicy::nextLoadState(m_state, event);
    const bool changed = next != m_state;
    m_state = next;
    if (changed) emit loadStateChanged();
    if (event == ShellLoadEvent::finished) {
        later(this, [this] { emit loadFinished(); });
    }
}

// A navigation that never commits (no render process starts, or the server takes the request
// and never answers) would leave the window blank and loading for good: it ends like a failed
// load, so the offline notice offers Retry. A page that shows its document while some part of
// it is still loading is not stalled.
void ShellWebCoordinator::onLoadStalled() {
    if (!m_mainPage || !m_state.isLoading) return;
    if (committedSince(m_mainPage, m_loadStartedAt)) return;
    qCWarning(common::lcApp) << "The page's load showed nothing within" << stallLimitSetting().count()
                       << "ms; render process" << m_mainPage->renderProcessPid();
    m_state = ShellNavigationPolicy::nextLoadState(m_state, ShellLoadEvent::failed);
    emit loadStateChanged();
    // Its stop reads as stopped, which leaves the notice up.
    m_mainPage->triggerAction(QWebEnginePage::Stop);
}

void ShellWebCoordinator::onNewWindowRequested(QWebEnginePage*, QWebEngineNewWindowRequest& request) {
    const ShellPopupDecision decision =
        ShellNavigationPolicy::decidePopup(request.requestedUrl(), request.isUserInitiated());
    // Left unhandled, the request opens nothing (createWindow() answers no page).
    if (decision.kind == ShellPopupDecision::Kind::drop) return;
    if (decision.kind == ShellPopupDecision::Kind::openExternally) {
        QDesktopServices::openUrl(decision.url);
        return;
    }

    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("popupWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QWebEngineView(window);
    auto* page = new ShellWebPage(ShellController::profile(), this, view);
    view->setPage(page);
    layout->addWidget(view);
    window->resize(900, 700);
    if (const QScreen* screen = window->screen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    QPointer<QWidget> guardedWindow(window);
    connect(page, &QWebEnginePage::windowCloseRequested, window, [guardedWindow] {
        if (guardedWindow) guardedWindow->close();
    });
    request.openIn(page);
    window->show();
    window->activateWindow();

    // The page asking may live in one of the closed windows: it goes once its signal is done.
    m_popupWindows.removeIf([](const QPointer<QWidget>& w) {
        if (w && w->isVisible()) return false;
        if (w) w->deleteLater();
        return true;
    });
    m_popupWindows.append(window);
}

void ShellWebCoordinator::onFeaturePermission(QWebEnginePage* page, const QUrl& origin,
                                              QWebEnginePage::Feature feature) {
    const bool grant = ShellNavigationPolicy::grantsMedia(origin, mediaRequestOf(feature));
    page->setFeaturePermission(
        origin, feature,
        grant ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
}

void ShellWebCoordinator::onDownloadRequested(QWebEngineDownloadRequest* download) {
    if (!download || download->state() != QWebEngineDownloadRequest::DownloadRequested) return;
    bool ours = false;
    for (const QPointer<QWebEnginePage>& page : std::as_const(m_pages)) {
        if (page && page.data() == download->page()) ours = true;
    }
    if (!ours) return;

    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString suggested =
        folder.isEmpty() ? download->downloadFileName() : QDir(folder).filePath(download->downloadFileName());
    const std::optional<QString> staging = common::TemporaryFolder::createFolder(QStringLiteral("download"));
    if (!staging) {
        qCWarning(common::lcApp) << "a download was cancelled: the private temporary folder cannot be made";
        download->cancel();
        return;
    }
    download->setDownloadDirectory(*staging);
    download->accept();
    saveDownload(download, QWebEngineView::forPage(download->page()), *staging, suggested);
}

#include "ShellWebCoordinator.moc"
