#pragma once

#include "service/NativeSyncStatus.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcorotask.h>

#include <functional>
#include <optional>

class PageTicket;

struct NativeDeviceSyncTimings {
    int pollIntervalMs = 2000;
    int redrawIntervalMs = 250;  // how often the countdown is looked at
};

// "Sync phone": a short-lived code shown as text and QR code, its status polled until the
// phone claims, approves or declines it, or it runs out.
class NativeDeviceSyncPageModel : public QObject {
    Q_OBJECT
public:
    enum class Card { progress, error, done, approval, scanned, pairing, ended };

    using Timings = NativeDeviceSyncTimings;
    struct Callbacks {
        std::function<void()> onReturnToApp;
        std::function<void(const QString& token)> onSessionEstablished;
    };

    explicit NativeDeviceSyncPageModel(Callbacks callbacks, Timings timings = {}, QObject* parent = nullptr);
    ~NativeDeviceSyncPageModel() override;

    // The card for a code's state, first match winning; `status` none reads as "pending".
    [[nodiscard]] static Card cardFor(bool grantMode, const std::optional<QString>& status,
                                      std::optional<bool> awaitingYourApproval, int secondsLeft);
    // "A B C 1 2 3"
    [[nodiscard]] static QString spacedCode(const QString& code);
    // "Expires in 2:05"
    [[nodiscard]] static QString countdownText(int secondsLeft);
    // The code as a crisp QR image (level M, 8 pixels a module, quiet zone); null when it cannot be made.
    [[nodiscard]] static QImage qrImage(const QString& text);

    [[nodiscard]] Card card() const;
    [[nodiscard]] bool grantMode() const;
    [[nodiscard]] const std::optional<NativeSyncStarted>& started() const { return m_started; }
    [[nodiscard]] const std::optional<NativeSyncStatus>& syncStatus() const { return m_syncStatus; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool isStarting() const { return m_isStarting; }
    [[nodiscard]] bool isDeciding() const { return m_isDeciding; }
    [[nodiscard]] bool isPolling() const { return m_polling; }
    // The phone's owner declined this code.
    [[nodiscard]] bool declined() const { return m_syncStatus && m_syncStatus->status == QLatin1String("denied"); }
    // Whole seconds left on the code, never below zero. Runs only while the code is unclaimed.
    [[nodiscard]] int secondsLeft() const;
    // The other device's label, or `fallback`.
    [[nodiscard]] QString deviceLabel(const QString& fallback) const;
    [[nodiscard]] QString headingTitle() const;

    // A new code; the poll of the previous one stops.
    QCoro::Task<void> start();
    QCoro::Task<void> decide(bool approve);
    // The page leaves: no more polling.
    void stop();
    void returnToApp();

signals:
    void changed();

private:
    QCoro::Task<void> poll(quint64 generation, NativeSyncStarted started);
    // Replies apply while no later start or stop has come.
    [[nodiscard]] PageTicket sameGeneration(quint64 generation);
    void setStatus(NativeSyncStatus status);
    [[nodiscard]] static bool runsCountdown(const std::optional<NativeSyncStatus>& status);
    void redrawIfNeeded();

    Callbacks m_callbacks;
    Timings m_timings;
    std::optional<NativeSyncStarted> m_started;
    std::optional<NativeSyncStatus> m_syncStatus;
    std::optional<QString> m_error;
    bool m_isStarting = false;
    bool m_isDeciding = false;
    bool m_polling = false;
    quint64 m_generation = 0;
    // The countdown: a monotonic deadline while it runs, the time left once frozen.
    qint64 m_deadlineMs = 0;
    std::optional<qint64> m_frozenMs;
    int m_shownSeconds = -1;
    QTimer m_redraw;
};
