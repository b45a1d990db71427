#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QTimer;

// Which phone may pair, and how fast codes may be tried. Wrong codes slow down the address that
// sends them: after its n-th wrong code in a row, no code from that address is looked at for
// min(2^(n-1), 60) seconds, and reconnecting changes nothing. Other addresses are not held back
// by it, those of the same /64 neither. Above all of them, the computer checks at most
// `checksPerHour` wrong codes an hour (`checkBurst` of them at once), more than one address can
// try through its own back-off, so that many addresses together cannot guess faster. While that
// bound holds, a code waits for the next check that is due instead of being refused unlooked, one
// waiting code per address. Which goes first depends on the wrong codes each address sent since
// the current code was drawn, all the addresses of one group counting as one in every order and
// count here (the transport's group: one computer on the link, one tunnel, this computer, else an
// IPv6 /64):
// - While wrong codes since the draw came from at most `fewAddresses` groups (a stranger on the
//   few addresses one computer holds): the code of the group with the fewest wrong codes first,
//   then the one that came first. A phone that never mistyped waits for at most one code
//   of each group that has had no wrong code checked yet, and for none once each has; one that
//   mistyped once, also for the codes of groups with one wrong code that came before its own.
//   However many wrong codes a stranger sends, its groups' counts only grow.
// - From more groups (a stranger with many addresses, each of which would come as a newcomer):
//   the one that came first, unless its group sent more than `shortRun` wrong codes since the
//   draw; then it waits behind the rest. So a code waits for one check per code of another
//   address that came before it, and a phone that mistyped a few times is not passed by fresh
//   addresses.
// A connection that ends while its code waits leaves the place in line to its address, and to
// the same right code from another address of its group (a phone retrying from its other address
// family or a new privacy address, on the link or over a tunnel): the first code that comes so
// takes it (see forget()). Only the phone has that code. Another code from another address of the
// group (a stranger behind the phone's repeater or on its tunnel) waits in a place of its own,
// after the phone's. When the place's turn comes
// with nobody there, the check goes to the next code, and the place stays first in line for
// `missedPlaceMs`: a phone that is starting over is checked next once it is back. When the app
// itself ended the connection for a newcomer, the place is not lost at its turn at all: the check
// is spent on it then, and made as soon as its code comes back, whenever the bound stands. So a
// group whose newcomers end connections just before each check costs nobody a turn.
// Every `wrongCodesBeforeNewCode`-th wrong code in a row, from anyone, draws a new code: rarely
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
    static constexpr int shortRun = 3;
    // Groups that may have sent wrong codes since the draw while the fewest wrong codes go first:
    // far more than one computer holds, as many as may guess at once.
    static constexpr int fewAddresses = checkBurst;
    // Places in line kept for addresses whose connection ended while their code waited; past it,
    // the computer (group) keeping most gives up the one of its places that came last. A place
    // nobody came back for costs no check at its turn, so many of them delay nobody.
    static constexpr int maxKeptPlaces = 4096;
    static constexpr qint64 checkIntervalMs = 3'600'000 / checksPerHour;
    // How long a place whose peer left stays first in line once its turn passed with nobody
    // there: a phone that starts over comes back within it and is checked next.
    static constexpr qint64 missedPlaceMs = checkIntervalMs;
    // Sources remembered at once; past it, the one whose wait ended longest ago is forgotten.
    static constexpr int maxTrackedSources = 4096;

    enum class Verdict { paired, alreadyPaired, tooSoon, wrongCode };
    struct Judgement {
        Verdict verdict = Verdict::wrongCode;
        // This wrong code ended a run of `wrongCodesBeforeNewCode`: a new code was drawn.
        bool newCode = false;
    };
    // A pairing request from `peer`, connected from the address `source`, of the group `group`
    // (one computer on the link, one tunnel, this computer, or an IPv6 /64; empty: the address is
    // a group of its own).
    struct Request {
        PeerId peer = 0;
        QByteArray source;
        std::optional<QString> code;
        QByteArray group{};
    };
    // How a peer's connection ended: by itself, or by the app to make room for a newcomer.
    enum class Departure { left, displaced };
    struct Decision {
        PeerId peer = 0;
        Judgement judgement;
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

    // Takes `request` while `pairedPeer` (if any) holds the link, and gives every decision it
    // leads to: that request's, unless it waits for a check (then a later checkWaiting() gives
    // it), and those of codes that waited for it. A later request of the same address takes the
    // place in line of one that waits (another connection's is refused as too soon).
    [[nodiscard]] QList<Decision> judge(const Request& request, std::optional<PeerId> pairedPeer);
    // Checks the waiting codes whose check is due (checksDue() says when).
    [[nodiscard]] QList<Decision> checkWaiting(std::optional<PeerId> pairedPeer);
    // The peer is gone: a code of its that waits goes with it, and its place in line is kept for
    // the next code of its address (or the same right code from its group) until the
    // place's turn comes; past it when the app displaced the peer for a newcomer, and that code is
    // checked at once then.
    void forget(PeerId peer, Departure departure = Departure::left);
    [[nodiscard]] bool isWaiting(PeerId peer) const;
    // Codes that wait for a check, each on its connection.
    [[nodiscard]] int waitingCount() const;
    // Wrong codes checked from `group` since the current code was drawn.
    [[nodiscard]] int wrongCodesSinceDraw(const QByteArray& group) const { return m_groupWrongCodes.value(group); }
    // Whether wrong codes since the draw came from so few groups that the fewest go first.
    [[nodiscard]] bool fewAddressesSinceDraw() const { return m_groupWrongCodes.size() <= fewAddresses; }
    // A new code; the run of wrong codes goes on.
    void drawNewCode();
    // The person asked for a new code: it starts a new run.
    void startOver();

signals:
    // A wait shown by nextAttempt() or checksResumeAt() ended.
    void backoffEnded();
    // A waiting code may be checked now: see checkWaiting().
    void checksDue();

private:
    struct SourceRun {
        int wrongCodes = 0;
        qint64 nextAttemptAt = 0;  // on the monotonic clock
    };
    // A code in line; once its connection ended, the place its address may take again.
    struct Waiting {
        Request request;
        bool kept = false;
        Departure departure = Departure::left;  // once kept: how its connection ended
        bool owed = false;  // a displaced place whose turn came with nobody there: its check is spent
        bool counted = false;  // and its code, a wrong one, counted against its group then
        qint64 missedAt = -1;  // a place left by its peer whose turn came with nobody there: when
    };
    using Line = QList<Waiting>;

    // Where `waiting` stands in line: lower goes first.
    [[nodiscard]] int rankOf(const Waiting& waiting, bool few) const;
    // The code whose check comes next, or a place the app ended the connection of; end() when
    // none has a turn to come.
    [[nodiscard]] Line::iterator nextInLine();
    // The places left by their peers whose turns come before `next`; with `passAt`, their turns
    // pass then.
    int passPlacesAhead(Line::iterator next, std::optional<qint64> passAt);
    // Checks one code now; the bound allows it, or its check was spent on it before (`spent`),
    // and a wrong code of its group was counted then (`counted`).
    [[nodiscard]] Judgement check(const Request& request, qint64 now, bool spent = false, bool counted = false);
    void countWrongCode(const QByteArray& group);
    // One check of the bound is used up now.
    void spendCheck(qint64 now);
    // The place in line `request` takes: its address's, else one kept for its group whose code,
    // the right one, it sends again.
    [[nodiscard]] Line::iterator placeOf(const Request& request);
    // A new code: the counts since the draw start afresh.
    void forgetCountsSinceDraw();
    [[nodiscard]] bool boundAllowsCheck(qint64 now) const;
    // Places whose turn passed more than missedPlaceMs ago with nobody there go.
    void dropMissedPlaces(qint64 now);
    void setCode(const QString& code);
    void remember(const QByteArray& source, SourceRun run);
    // Shows `until` (on the wall clock) and clears it by `timer` when the wait is over.
    static void showWait(std::optional<QDateTime>& shown, QTimer* timer, qint64 waitMs);

    QString m_code;
    int m_wrongCodes = 0;
    QHash<QByteArray, SourceRun> m_sources;
    // Wrong codes checked from each group since the draw (a new code comes every
    // wrongCodesBeforeNewCode of them in a row; at most maxTrackedSources groups are counted).
    QHash<QByteArray, int> m_groupWrongCodes;
    // In the order they came.
    Line m_waiting;
    // The computer-wide bound as a virtual schedule: one wrong code every checkIntervalMs, of
    // which checkBurst may come ahead. Codes are checked while now >= m_checksDueAt - burst.
    qint64 m_checksDueAt = 0;
    std::optional<QDateTime> m_nextAttempt;  // for people, on the wall clock
    std::optional<QDateTime> m_checksResume;
    QTimer* m_backoffEnd = nullptr;
    QTimer* m_checksEnd = nullptr;
};
