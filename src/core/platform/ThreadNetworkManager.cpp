/*
 * Keeps one network manager per thread in thread-local slots, built on the first local() call and
 * set up by configure(). On the application's thread the manager is also tied to the application's
 * end, either as its child or through a list that a post routine empties. unshared() applies the
 * same settings but stores nothing, so its manager stays outside both clean-up paths.
 */
#include "platform/ThreadNetworkManager.h"

#include <QCoreApplication>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QThread>

#include <utility>

namespace platform {

namespace {

class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

// The main thread's managers that end before the application does: later, their TLS sockets
// could no longer reach the backend they close through.
QList<QPointer<QNetworkAccessManager>>& endingBeforeApplication() {
    static QList<QPointer<QNetworkAccessManager>> managers;
    return managers;
}

void deleteEndingBeforeApplication() {
    // The list is emptied before the managers go, and an entry whose manager is already gone reads
    // as null, which delete ignores.
    const auto managers = std::exchange(endingBeforeApplication(), {});
    for (const auto& manager : managers) delete manager.data();
}

}  // namespace

// Deletes a thread's manager when the thread ends; one the application deleted is gone already.
struct ThreadNetworkManager::Slot {
    // Becomes null when something else deletes the manager, so the destructor cannot delete it
    // twice and local() knows to build another.
    QPointer<QNetworkAccessManager> manager;
    ~Slot() { delete manager.data(); }
};

ThreadNetworkManager::ThreadNetworkManager(Settings settings) : m_settings(settings) {}

ThreadNetworkManager::~ThreadNetworkManager() = default;

QNetworkAccessManager& ThreadNetworkManager::local() {
    if (!m_slots.hasLocalData()) m_slots.setLocalData(new Slot);
    Slot& slot = *m_slots.localData();
    if (slot.manager) return *slot.manager;

    auto* manager = new QNetworkAccessManager;
    configure(*manager);
    slot.manager = manager;

    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread()) {
        switch (m_settings.mainThreadEnd) {
            case MainThreadEnd::withApplicationObject:
                manager->setParent(application);
                break;
            case MainThreadEnd::beforeApplicationEnds:
                // The list is shared by every instance in the process, so only the manager that
                // finds it empty registers the routine; the ones added after it are deleted by
                // that same run.
                if (endingBeforeApplication().isEmpty()) qAddPostRoutine(deleteEndingBeforeApplication);
                endingBeforeApplication().append(manager);
                break;
        }
    }
    return *manager;
}

QNetworkAccessManager* ThreadNetworkManager::unshared() const {
    auto* manager = new QNetworkAccessManager;
    configure(*manager);
    return manager;
}

void ThreadNetworkManager::configure(QNetworkAccessManager& manager) const {
    // The manager takes ownership of the jar, so the jar needs no clean-up of its own.
    if (m_settings.cookies == Cookies::none) manager.setCookieJar(new NoCookieJar(&manager));
    manager.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    if (m_settings.transferTimeoutMs > 0) manager.setTransferTimeout(m_settings.transferTimeoutMs);
}

}  // namespace platform
