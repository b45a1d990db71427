#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// Install state of the watcher runtime, as the web page sees it.
struct WatcherRuntimeState {
    enum class Kind { bundled, ready, unavailable, downloading, installing, failed };
    Kind kind = Kind::unavailable;
    double fraction = 0;  // downloading
    QString message;      // failed

    [[nodiscard]] QVariantMap bridgePayload() const;
    friend bool operator==(const WatcherRuntimeState&, const WatcherRuntimeState&) = default;
};

class WatcherRuntimeInstaller : public QObject {
    Q_OBJECT
public:
    static WatcherRuntimeInstaller& shared();

    [[nodiscard]] const WatcherRuntimeState& state() const { return m_state; }
    // Returns at once; makes sure a usable runtime exists or is on its way.
    void ensureInstalled();

signals:
    void stateChanged();

private:
    WatcherRuntimeInstaller() = default;
    WatcherRuntimeState m_state;
};
