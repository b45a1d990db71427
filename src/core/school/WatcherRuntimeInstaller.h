#pragma once

#include "school/WatcherRuntimeInstall.h"
#include "school/WatcherRuntimeManifest.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class WatcherTimers;

// Install state of the watcher runtime, as the web page sees it.
struct WatcherRuntimeState {
    enum class Kind { bundled, ready, unavailable, downloading, installing, failed };
    Kind kind = Kind::unavailable;
    double fraction = 0;  // downloading
    QString message;      // failed

    static WatcherRuntimeState of(Kind kind) { return {kind, 0, {}}; }
    static WatcherRuntimeState downloading(double fraction) { return {Kind::downloading, fraction, {}}; }
    static WatcherRuntimeState failed(QString message) { return {Kind::failed, 0, std::move(message)}; }

    [[nodiscard]] QVariantMap bridgePayload() const;
    friend bool operator==(const WatcherRuntimeState&, const WatcherRuntimeState&) = default;
};

// Makes sure the watcher runtime (node, Playwright and a browser) exists: the one shipped in
// the app's resources, else the one installed for the shipped manifest's key under
// ~/.local/share/Orvanta/WatcherRuntime, else an install from the manifest's verified
// downloads, tried three times.
class WatcherRuntimeInstaller : public QObject {
    Q_OBJECT
public:
    static WatcherRuntimeInstaller& shared();
    // For tests: an installer of their own, with their timers and download options.
    WatcherRuntimeInstaller(std::shared_ptr<WatcherTimers> timers, WatcherRuntimeInstall::Options options);
    ~WatcherRuntimeInstaller() override;

    // "WatcherRuntime" in the app's resources; it holds the manifest and the daemon script.
    [[nodiscard]] static QString bundledRoot();
    // "Orvanta/WatcherRuntime" in the user's data folder.
    [[nodiscard]] static QString installBase();
    // The root the watcher runs from, or nothing.
    [[nodiscard]] static std::optional<QString> currentHeavyRoot();
    // "node/bin/node" executable, "node_modules/playwright" and "browsers" folders.
    [[nodiscard]] static bool isUsableHeavyRuntime(const QString& folder);
    [[nodiscard]] static WatcherRuntimeState initialState();
    // The shipped manifest, read and checked afresh.
    [[nodiscard]] static std::optional<WatcherRuntimeManifest> shippedManifest();
    // Tests point the resource folder elsewhere; an empty path restores the real one.
    static void setBundledRootForTesting(const QString& path);

    [[nodiscard]] const WatcherRuntimeState& state() const { return m_state; }
    [[nodiscard]] bool isInstalling() const { return m_running; }
    // Returns at once; makes sure a usable runtime exists or is on its way.
    void ensureInstalled();

signals:
    void stateChanged();
    // An install run ended with a usable runtime.
    void installed();

private:
    WatcherRuntimeInstaller();
    QCoro::Task<void> run(WatcherRuntimeManifest manifest);
    void publish(const WatcherRuntimeState& state);
    void report(double fraction, bool installing);

    std::shared_ptr<WatcherTimers> m_timers;
    WatcherRuntimeInstall::Options m_options;
    WatcherRuntimeState m_state;
    bool m_running = false;
    double m_lastPublishedFraction = -1.0;
};
