/*
 * Finds a usable watcher runtime on disk, or drives its installation, and tells listeners about
 * changes of state. ensureInstalled() looks at the folders first; only when they hold nothing
 * usable and a manifest decodes does it start the run() coroutine, which gets its progress back
 * through report(). After construction the state changes only in publish(), and m_running keeps a
 * second run from starting beside the first. The lookups are static and read the disk on each
 * call, so m_state can lag behind them until ensureInstalled() is called again.
 */
#include "school/WatcherRuntimeInstaller.h"

#include "common/LogCategories.h"
#include "common/Resources.h"
#include "school/WatcherTimers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <cmath>

namespace {

QString& bundledRootOverride() {
    static QString path;
    return path;
}

}  // namespace

QVariantMap WatcherRuntimeState::bridgePayload() const {
    switch (kind) {
        // The page is not told where a usable runtime came from: bundled and ready both read as
        // "ready".
        case Kind::bundled:
        case Kind::ready:
            return {{QStringLiteral("state"), QStringLiteral("ready")}};
        case Kind::installing:
            return {{QStringLiteral("state"), QStringLiteral("installing")}};
        case Kind::unavailable:
            return {{QStringLiteral("state"), QStringLiteral("unavailable")}};
        case Kind::failed:
            return {{QStringLiteral("state"), QStringLiteral("failed")},
                    {QStringLiteral("message"), message}};
        case Kind::downloading:
            // Progress is rounded to two decimals: a fraction of 0.426 becomes 42.6, then 43, and
            // is sent as 0.43.
            return {{QStringLiteral("state"), QStringLiteral("downloading")},
                    {QStringLiteral("progress"), std::round(fraction * 100) / 100}};
    }
    return {};
}

WatcherRuntimeInstaller& WatcherRuntimeInstaller::shared() {
    // Never deleted, so no destructor runs for it while statics are torn down at exit.
    static auto* installer = new WatcherRuntimeInstaller();
    return *installer;
}

WatcherRuntimeInstaller::WatcherRuntimeInstaller()
    : WatcherRuntimeInstaller(WatcherTimers::real(), WatcherRuntimeInstall::Options{}) {}

WatcherRuntimeInstaller::WatcherRuntimeInstaller(std::shared_ptr<WatcherTimers> timers,
                                                 WatcherRuntimeInstall::Options options)
    : m_timers(std::move(timers)), m_options(options), m_state(initialState()) {}

WatcherRuntimeInstaller::~WatcherRuntimeInstaller() = default;

QString WatcherRuntimeInstaller::bundledRoot() {
    if (!bundledRootOverride().isEmpty()) return bundledRootOverride();
    return common::Resources::path(QStringLiteral("WatcherRuntime"));
}

void WatcherRuntimeInstaller::setBundledRootForTesting(const QString& path) {
    bundledRootOverride() = path;
}

QString WatcherRuntimeInstaller::installBase() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Orvanta/WatcherRuntime");
}

bool WatcherRuntimeInstaller::isUsableHeavyRuntime(const QString& folder) {
    const QFileInfo node(folder + QStringLiteral("/node/bin/node"));
    return node.isFile() && node.isExecutable() &&
           QFileInfo(folder + QStringLiteral("/node_modules/playwright")).isDir() &&
           QFileInfo(folder + QStringLiteral("/browsers")).isDir();
}

std::optional<WatcherRuntimeManifest> WatcherRuntimeInstaller::shippedManifest() {
    QFile file(bundledRoot() + QStringLiteral("/runtime-manifest.json"));
    // A missing manifest and a rejected one look the same to callers: both give nothing.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return WatcherRuntimeManifest::decode(file.readAll());
}

std::optional<QString> WatcherRuntimeInstaller::currentHeavyRoot() {
    // A bundled runtime wins and needs no manifest; the key matters only for the installed one.
    if (isUsableHeavyRuntime(bundledRoot())) return bundledRoot();
    const std::optional<WatcherRuntimeManifest> manifest = shippedManifest();
    if (!manifest) return std::nullopt;
    // decode() let the key through only as a single plain folder name, so this stays directly
    // below installBase(). A manifest with another key looks in another folder and does not pick
    // up the runtime installed for the old one.
    const QString installed = installBase() + QLatin1Char('/') + manifest->key;
    if (isUsableHeavyRuntime(installed)) return installed;
    return std::nullopt;
}

WatcherRuntimeState WatcherRuntimeInstaller::initialState() {
    // Tested first because currentHeavyRoot() also returns the bundled folder; the other way round
    // it would be reported as ready.
    if (isUsableHeavyRuntime(bundledRoot()))
        return WatcherRuntimeState::of(WatcherRuntimeState::Kind::bundled);
    if (currentHeavyRoot()) return WatcherRuntimeState::of(WatcherRuntimeState::Kind::ready);
    return WatcherRuntimeState::of(WatcherRuntimeState::Kind::unavailable);
}

void WatcherRuntimeInstaller::ensureInstalled() {
    if (currentHeavyRoot()) {
        // The runtime may have appeared since m_state was set, so a stale state is corrected here
        // without an install.
        if (m_state.kind != WatcherRuntimeState::Kind::bundled &&
            m_state.kind != WatcherRuntimeState::Kind::ready) {
            publish(initialState());
        }
        return;
    }
    // Stays true through the pauses between attempts, so a call during a pause starts nothing.
    // After the last failure it is false again, and the next call begins three new attempts.
    if (m_running) return;
    std::optional<WatcherRuntimeManifest> manifest = shippedManifest();
    if (!manifest) return;
    publish(WatcherRuntimeState::downloading(0));
    // Set before run(), which starts executing at once and clears the flag itself; set afterwards,
    // it could stay true after a run that had already ended.
    m_running = true;
    run(std::move(*manifest));
}

QCoro::Task<void> WatcherRuntimeInstaller::run(WatcherRuntimeManifest manifest) {
    using namespace std::chrono_literals;
    // The installer may be destroyed while this coroutine is suspended. What is needed later is
    // copied into the coroutine, and self is checked after each wait before a member is touched.
    QPointer<WatcherRuntimeInstaller> self(this);
    const std::shared_ptr<WatcherTimers> timers = m_timers;
    const WatcherRuntimeInstall::Options options = m_options;
    for (int attempt = 0;; ++attempt) {
        // Back to -1 so that the first report of a new attempt passes the throttle in report(),
        // even at 0.
        m_lastPublishedFraction = -1.0;
        try {
            QCoro::Task<QString> attemptTask = WatcherRuntimeInstall::install(
                manifest, installBase(),
                [self](double fraction, bool installing) {
                    if (self) self->report(fraction, installing);
                },
                options);
            co_await std::move(attemptTask);
            if (!self) co_return;
            publish(WatcherRuntimeState::of(WatcherRuntimeState::Kind::ready));
            // Cleared before installed() is emitted, so its listeners see isInstalling() as false.
            m_running = false;
            emit installed();
            co_return;
        } catch (const std::exception& error) {
            const auto* known = dynamic_cast<const WatcherRuntimeInstallError*>(&error);
            qCInfo(common::lcSchool).noquote()
                << "runtime install attempt" << attempt + 1
                << "failed:" << (known ? known->description() : QStringLiteral("unexpected error"));
            if (!self) co_return;
            // Attempts count from 0, so 2 is the third and last; it fails without a further pause.
            if (attempt == 2) {
                publish(WatcherRuntimeState::failed(known ? known->description()
                                                          : QString::fromUtf8(error.what())));
                m_running = false;
                co_return;
            }
        }
        // Waits 5 s after the first failure and 30 s after the second. It stands outside the
        // handler because co_await is not allowed in a catch block.
        QCoro::Task<void> waiting = sleepFor(timers, attempt == 0 ? 5s : 30s);
        co_await std::move(waiting);
        if (!self) co_return;
    }
}

void WatcherRuntimeInstaller::report(double fraction, bool installing) {
    if (installing) {
        publish(WatcherRuntimeState::of(WatcherRuntimeState::Kind::installing));
        return;
    }
    // Drops steps of less than one hundredth: after 0.42, a report of 0.425 is ignored and 0.44
    // goes out. Completion passes whatever the last step was.
    if (fraction < 1.0 && fraction < m_lastPublishedFraction + 0.01) return;
    m_lastPublishedFraction = fraction;
    publish(WatcherRuntimeState::downloading(fraction));
}

void WatcherRuntimeInstaller::publish(const WatcherRuntimeState& state) {
    // An unchanged state is not announced, so repeated "installing" reports give one signal.
    if (state == m_state) return;
    m_state = state;
    emit stateChanged();
}
