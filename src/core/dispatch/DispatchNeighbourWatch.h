#pragma once

#include "platform/NeighbourTable.h"

#include <QObject>

#include <optional>

class QTimer;

// Notices when this computer's neighbour table overflows while Dispatch Mode is on: a device on
// the network holds more addresses than the table has room for, and a device the computer has
// no entry for yet (a phone not seen yet) cannot reach any service of it, below the app, until
// that stops. The kernel's overflow counters are read every `pollMs`; the overflow is over once
// they have not risen for `quietMs`. Main thread only.
class DispatchNeighbourWatch : public QObject {
    Q_OBJECT
public:
    // Two small kernel answers every two seconds cost nothing worth counting.
    static constexpr int pollIntervalMs = 2000;
    // A flood keeps the counters rising every second or so; after it, the kernel takes back the
    // stranger's entries within seconds. Half a minute without a rise is over, not a pause.
    static constexpr qint64 quietMs = 30'000;

    // Without a table (or one that never says) nothing is ever noticed.
    explicit DispatchNeighbourWatch(platform::NeighbourTable* table, int pollMs = pollIntervalMs,
                                    QObject* parent = nullptr);

    // Starting again while it runs changes nothing; stopping forgets an overflow.
    void start();
    void stop();
    [[nodiscard]] bool isOverflowing() const { return m_overflowing; }

signals:
    void overflowingChanged();

private:
    void poll();
    void setOverflowing(bool overflowing);

    platform::NeighbourTable* m_table;  // observed
    QTimer* m_timer;
    // The counters at the latest reading: rises count from the first one after the start.
    std::optional<platform::NeighbourTableFulls> m_last;
    qint64 m_lastRiseAt = 0;  // monotonic, when a reading last found them risen
    bool m_overflowing = false;
};
