#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

class QTimer;

// Which phone may pair, and how fast codes may be tried. Pairing cannot be guessed: after the
// n-th wrong code in a row no code is looked at for min(2^(n-1), 60) seconds, whoever sends it,
// and every fifth wrong code in a row calls for a new code. Only a right code ends the run.
// Holds the six-digit code, kept in the settings file that only its owner may read.
class DispatchPairing : public QObject {
    Q_OBJECT
public:
    using PeerId = quint64;

    static constexpr const char* codeKey = "dispatchPairingCode";
    static constexpr qint64 firstBackoffMs = 1000;
    static constexpr qint64 maxBackoffMs = 60'000;
    static constexpr int wrongCodesBeforeNewCode = 5;

    enum class Verdict { paired, alreadyPaired, tooSoon, wrongCode };
    struct Judgement {
        Verdict verdict = Verdict::wrongCode;
        // This wrong code ends a run of five: the code on screen should change.
        bool newCodeDue = false;
    };

    // Takes the stored code, or draws and stores one.
    explicit DispatchPairing(QObject* parent = nullptr);

    [[nodiscard]] QString code() const { return m_code; }
    // Wrong codes in a row since the last right one (or the last code the person asked for).
    [[nodiscard]] int wrongCodeCount() const { return m_wrongCodes; }
    // While the back-off after a wrong code runs: when the next code will be looked at.
    [[nodiscard]] std::optional<QDateTime> nextAttempt() const { return m_nextAttempt; }
    // The wait after the n-th wrong code in a row.
    [[nodiscard]] static qint64 backoffAfter(int wrongCodes);

    // A pairing request from `peer` while `pairedPeer` (if any) holds the link.
    [[nodiscard]] Judgement judge(PeerId peer, const std::optional<QString>& code,
                                  std::optional<PeerId> pairedPeer);
    // A new code; the run of wrong codes goes on.
    void drawNewCode();
    // The person asked for a new code: it starts a new run.
    void startOver();

    // The settings file holds the code: only its owner may read it.
    static void keepSettingsPrivate();

signals:
    // The back-off ended.
    void backoffEnded();

private:
    void setCode(const QString& code);

    QString m_code;
    int m_wrongCodes = 0;
    qint64 m_nextAttemptAt = 0;              // on the monotonic clock
    std::optional<QDateTime> m_nextAttempt;  // the same, on the wall clock, for people
    QTimer* m_backoffEnd = nullptr;
};
