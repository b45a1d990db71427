#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class QTimer;

// Which phone may pair, and how fast codes may be tried. Wrong codes slow down the source that
// sends them: after its n-th wrong code in a row, no code from that source (an address, as the
// transport counts them) is looked at for min(2^(n-1), 60) seconds, and reconnecting changes
// nothing. Other sources are not held back by it. Above all of them, the computer takes at most
// `checksPerHour` wrong codes an hour (`checkBurst` of them at once), more than one source can try
// through its own back-off; past that, no code is checked until the bound allows one again, so
// that many addresses together cannot guess faster. Every
// `wrongCodesBeforeNewCode`-th wrong code in a row, from anyone, calls for a new code: rarely
// enough that the code a student is reading stays good. Only a right code ends a run.
// Holds the six-digit code, kept in the settings file that only its owner may read.
class DispatchPairing : public QObject {
    Q_OBJECT
public:
    using PeerId = quint64;

    static constexpr const char* codeKey = "dispatchPairingCode";
    static constexpr qint64 firstBackoffMs = 1000;
    static constexpr qint64 maxBackoffMs = 60'000;
    static constexpr int wrongCodesBeforeNewCode = 100;
    static constexpr int checksPerHour = 180;
    static constexpr int checkBurst = 30;
    static constexpr qint64 checkIntervalMs = 3'600'000 / checksPerHour;
    // Sources remembered at once; past it, the one whose wait ended longest ago is forgotten.
    static constexpr int maxTrackedSources = 4096;

    enum class Verdict { paired, alreadyPaired, tooSoon, checksWait, wrongCode };
    struct Judgement {
        Verdict verdict = Verdict::wrongCode;
        // This wrong code ends a run of `wrongCodesBeforeNewCode`: the code on screen should change.
        bool newCodeDue = false;
    };

    // Takes the stored code, or draws and stores one.
    explicit DispatchPairing(QObject* parent = nullptr);

    [[nodiscard]] QString code() const { return m_code; }
    // Wrong codes in a row, from every source, since the last right one (or the last code the
    // person asked for).
    [[nodiscard]] int wrongCodeCount() const { return m_wrongCodes; }
    // While the source that sent the latest wrong code waits: when it may try again.
    [[nodiscard]] std::optional<QDateTime> nextAttempt() const { return m_nextAttempt; }
    // While the computer-wide bound holds every code back: when codes are checked again.
    [[nodiscard]] std::optional<QDateTime> checksResumeAt() const { return m_checksResume; }
    // The wait after the n-th wrong code in a row.
    [[nodiscard]] static qint64 backoffAfter(int wrongCodes);

    // A pairing request from `peer`, connected from `source`, while `pairedPeer` (if any) holds
    // the link.
    [[nodiscard]] Judgement judge(PeerId peer, const QByteArray& source, const std::optional<QString>& code,
                                  std::optional<PeerId> pairedPeer);
    // A new code; the run of wrong codes goes on.
    void drawNewCode();
    // The person asked for a new code: it starts a new run.
    void startOver();

    // The settings file holds the code: only its owner may read it.
    static void keepSettingsPrivate();

signals:
    // A wait shown by nextAttempt() or checksResumeAt() ended.
    void backoffEnded();

private:
    struct SourceRun {
        int wrongCodes = 0;
        qint64 nextAttemptAt = 0;  // on the monotonic clock
    };

    void setCode(const QString& code);
    void remember(const QByteArray& source, SourceRun run);
    // Shows `until` (on the wall clock) and clears it by `timer` when the wait is over.
    static void showWait(std::optional<QDateTime>& shown, QTimer* timer, qint64 waitMs);

    QString m_code;
    int m_wrongCodes = 0;
    QHash<QByteArray, SourceRun> m_sources;
    // The computer-wide bound as a virtual schedule: one wrong code every checkIntervalMs, of
    // which checkBurst may come ahead. Codes are checked while now >= m_checksDueAt - burst.
    qint64 m_checksDueAt = 0;
    std::optional<QDateTime> m_nextAttempt;  // for people, on the wall clock
    std::optional<QDateTime> m_checksResume;
    QTimer* m_backoffEnd = nullptr;
    QTimer* m_checksEnd = nullptr;
};
