#include "dispatch/DispatchPairing.h"

#include "common/Clock.h"
#include "common/UserDefaults.h"

#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

using common::UserDefaults;

namespace {

QString drawCode() {
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(100000, 1000000), 6, 10,
                                    QLatin1Char('0'));
}

}  // namespace

DispatchPairing::DispatchPairing(QObject* parent)
    : QObject(parent), m_backoffEnd(new QTimer(this)), m_checksEnd(new QTimer(this)) {
    // The file holds the code; an older version left it readable by others. Every write makes it
    // the owner's alone.
    UserDefaults::keepPrivate();
    const std::optional<QString> storedCode = UserDefaults::string(QString::fromLatin1(codeKey));
    m_code = storedCode.value_or(drawCode());
    if (!storedCode) UserDefaults::set(QString::fromLatin1(codeKey), m_code);

    for (QTimer* timer : {m_backoffEnd, m_checksEnd}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(m_backoffEnd, &QTimer::timeout, this, [this] {
        m_nextAttempt.reset();
        emit backoffEnded();
    });
    connect(m_checksEnd, &QTimer::timeout, this, [this] {
        m_checksResume.reset();
        emit backoffEnded();
        if (!m_waiting.isEmpty()) emit checksDue();
    });
}

qint64 DispatchPairing::backoffAfter(int wrongCodes) {
    const int doublings = std::clamp(wrongCodes - 1, 0, 16);
    return std::min(firstBackoffMs << doublings, maxBackoffMs);
}

QList<DispatchPairing::Decision> DispatchPairing::judge(const Request& given, std::optional<PeerId> pairedPeer) {
    Request request = given;
    if (request.group.isEmpty()) request.group = request.source;
    // A code of this connection that waits leaves its place to this one.
    forget(request.peer);
    if (pairedPeer && *pairedPeer != request.peer) {
        QList<Decision> decisions = checkWaiting(pairedPeer);
        decisions.append({request.peer, {Verdict::alreadyPaired}});
        return decisions;
    }
    if (common::Clock::monotonicMilliseconds() < m_sources.value(request.source).nextAttemptAt) {
        QList<Decision> decisions = checkWaiting(pairedPeer);
        decisions.append({request.peer, {Verdict::tooSoon}});
        return decisions;
    }
    QList<Decision> decisions;
    dropMissedPlaces(common::Clock::monotonicMilliseconds());
    const auto same = placeOf(request);
    if (same != m_waiting.end() && same->owed) {
        // Its turn came while the app had ended its connection, and its check was spent then.
        const bool counted = same->counted;
        m_waiting.erase(same);
        const Judgement judgement = check(request, common::Clock::monotonicMilliseconds(), true, counted);
        decisions.append({request.peer, judgement});
        if (judgement.verdict == Verdict::paired) pairedPeer = request.peer;
    } else if (same != m_waiting.end()) {
        if (!same->kept) decisions.append({same->request.peer, {Verdict::tooSoon}});
        *same = {request};
    } else {
        m_waiting.append({request});
    }
    decisions.append(checkWaiting(pairedPeer));
    return decisions;
}

DispatchPairing::Line::iterator DispatchPairing::placeOf(const Request& request) {
    const auto same = std::find_if(m_waiting.begin(), m_waiting.end(),
                                   [&](const Waiting& waiting) { return waiting.request.source == request.source; });
    if (same != m_waiting.end() || request.code != m_code) return same;
    // From another address of its group, only the phone that kept the place: it sends the code it
    // sent then, the right one, which nobody else on the network has read, whatever the group (a
    // repeater, a tunnel, this computer). A wrong code never moves to another address's place, so
    // a stranger cannot hold places ahead of a phone on addresses it left and fill them from
    // others later.
    return std::find_if(m_waiting.begin(), m_waiting.end(), [&](const Waiting& waiting) {
        return waiting.kept && waiting.request.group == request.group && waiting.request.code == request.code;
    });
}

int DispatchPairing::rankOf(const Waiting& waiting, bool few) const {
    // Few groups: the fewest wrong codes first. Many: only long runs wait behind the rest.
    const int wrongCodes = m_groupWrongCodes.value(waiting.request.group);
    return few ? wrongCodes : wrongCodes > shortRun ? 1 : 0;
}

DispatchPairing::Line::iterator DispatchPairing::nextInLine() {
    // The line is in the order codes came: of equal ranks, the first. Places left by their peers
    // only pass their turns on (see passPlacesAhead), so they are walked past here.
    const bool few = fewAddressesSinceDraw();
    auto next = m_waiting.end();
    int nextRank = 0;
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->owed || it->missedAt >= 0 || (it->kept && it->departure == Departure::left)) continue;
        const int itsRank = rankOf(*it, few);
        if (next == m_waiting.end() || itsRank < nextRank) {
            next = it;
            nextRank = itsRank;
        }
    }
    return next;
}

int DispatchPairing::passPlacesAhead(Line::iterator next, std::optional<qint64> passAt) {
    // Passing a turn changes no rank, so every place whose turn comes before `next` passes it in
    // this one walk, however many there are.
    const bool few = fewAddressesSinceDraw();
    const int nextRank = next == m_waiting.end() ? 0 : rankOf(*next, few);
    int passed = 0;
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (!it->kept || it->departure != Departure::left || it->owed || it->missedAt >= 0) continue;
        const int itsRank = rankOf(*it, few);
        if (next != m_waiting.end() && (itsRank > nextRank || (itsRank == nextRank && it > next))) continue;
        ++passed;
        if (passAt) it->missedAt = *passAt;
    }
    return passed;
}

QList<DispatchPairing::Decision> DispatchPairing::checkWaiting(std::optional<PeerId> pairedPeer) {
    QList<Decision> decisions;
    const qint64 now = common::Clock::monotonicMilliseconds();
    dropMissedPlaces(now);
    while (!m_waiting.isEmpty()) {
        if (pairedPeer) {
            // Nobody else pairs now, whatever code waits.
            m_waiting.removeIf([&](const Waiting& waiting) {
                if (waiting.kept) return true;
                if (waiting.request.peer == *pairedPeer) return false;
                decisions.append({waiting.request.peer, {Verdict::alreadyPaired}});
                return true;
            });
            if (m_waiting.isEmpty()) break;
        }
        const auto next = nextInLine();
        // Its address sent a wrong code from another connection meanwhile.
        const bool tooSoon = next != m_waiting.end() && !next->kept &&
                             now < m_sources.value(next->request.source).nextAttemptAt;
        // Places kept for addresses that have not come back: their turns go to the next code, as
        // the bound allows. Each stays first in line for a check's time, for a phone that is
        // starting over (see dropMissedPlaces).
        if (boundAllowsCheck(now)) {
            (void)passPlacesAhead(next, now);
        } else if (!tooSoon || passPlacesAhead(next, std::nullopt) > 0) {
            break;
        }
        if (next == m_waiting.end()) break;
        if (tooSoon) {
            decisions.append({next->request.peer, {Verdict::tooSoon}});
            m_waiting.erase(next);
            continue;
        }
        // A place the app ended the connection of: the check is its, made once it is back.
        if (next->kept) {
            next->owed = true;
            spendCheck(now);
            // Its code is known: a wrong one counts against its group now, so a computer that
            // has the app end its connections cannot spend checks ahead of a phone uncounted.
            if (next->request.code != m_code) {
                countWrongCode(next->request.group);
                next->counted = true;
            }
            continue;
        }
        const Request request = next->request;
        m_waiting.erase(next);
        const Judgement judgement = check(request, now);
        decisions.append({request.peer, judgement});
        if (judgement.verdict == Verdict::paired) pairedPeer = request.peer;
    }
    // Codes wait: the panel says until when, and the timer wakes them then.
    if (std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                    [](const Waiting& waiting) { return !waiting.owed && waiting.missedAt < 0; })) {
        const qint64 burstMs = (checkBurst - 1) * checkIntervalMs;
        showWait(m_checksResume, m_checksEnd, std::max<qint64>(1, m_checksDueAt - burstMs - now));
    }
    return decisions;
}

void DispatchPairing::dropMissedPlaces(qint64 now) {
    m_waiting.removeIf([now](const Waiting& waiting) {
        return waiting.missedAt >= 0 && now - waiting.missedAt >= missedPlaceMs;
    });
}

bool DispatchPairing::boundAllowsCheck(qint64 now) const {
    return now >= m_checksDueAt - (checkBurst - 1) * checkIntervalMs;
}

void DispatchPairing::spendCheck(qint64 now) {
    m_checksDueAt = std::max(m_checksDueAt, now) + checkIntervalMs;
    const qint64 burstMs = (checkBurst - 1) * checkIntervalMs;
    if (now < m_checksDueAt - burstMs) showWait(m_checksResume, m_checksEnd, m_checksDueAt - burstMs - now);
}

void DispatchPairing::countWrongCode(const QByteArray& group) {
    if (m_groupWrongCodes.contains(group) || m_groupWrongCodes.size() < maxTrackedSources) ++m_groupWrongCodes[group];
}

DispatchPairing::Judgement DispatchPairing::check(const Request& request, qint64 now, bool spent, bool counted) {
    if (request.code != m_code) {
        // Only wrong codes use up the bound: a right one ends the guessing anyway.
        if (!spent) spendCheck(now);
        if (!counted) countWrongCode(request.group);
        SourceRun run = m_sources.value(request.source);
        ++run.wrongCodes;
        const qint64 backoff = backoffAfter(run.wrongCodes);
        run.nextAttemptAt = now + backoff;
        remember(request.source, run);
        showWait(m_nextAttempt, m_backoffEnd, backoff);
        ++m_wrongCodes;
        const bool newCode = m_wrongCodes % wrongCodesBeforeNewCode == 0;
        // The codes that wait after this one are checked against the new code too.
        if (newCode) drawNewCode();
        return {Verdict::wrongCode, newCode};
    }
    m_sources.remove(request.source);
    m_wrongCodes = 0;
    m_nextAttempt.reset();
    m_backoffEnd->stop();
    return {Verdict::paired};
}

void DispatchPairing::forget(PeerId peer, Departure departure) {
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(), [peer](const Waiting& waiting) {
        return !waiting.kept && waiting.request.peer == peer;
    });
    if (it == m_waiting.end()) return;
    it->kept = true;
    it->departure = departure;
    const auto kept = std::count_if(m_waiting.cbegin(), m_waiting.cend(), [](const Waiting& w) { return w.kept; });
    if (kept <= maxKeptPlaces) return;
    QHash<QByteArray, int> keptByGroup;
    for (const Waiting& waiting : std::as_const(m_waiting)) {
        if (waiting.kept) ++keptByGroup[waiting.request.group];
    }
    // The computer that keeps most gives one up: the one of its places that came last, so places
    // a stranger keeps after the phone's code came never cost the phone its own.
    QByteArray crowded;
    for (auto group = keptByGroup.cbegin(); group != keptByGroup.cend(); ++group) {
        if (crowded.isNull() || *group > keptByGroup.value(crowded)) crowded = group.key();
    }
    for (auto last = m_waiting.end(); last != m_waiting.begin();) {
        --last;
        if (last->kept && last->request.group == crowded) {
            m_waiting.erase(last);
            return;
        }
    }
}

bool DispatchPairing::isWaiting(PeerId peer) const {
    return std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                       [peer](const Waiting& waiting) { return !waiting.kept && waiting.request.peer == peer; });
}

int DispatchPairing::waitingCount() const {
    return static_cast<int>(
        std::count_if(m_waiting.cbegin(), m_waiting.cend(), [](const Waiting& waiting) { return !waiting.kept; }));
}

void DispatchPairing::showWait(std::optional<QDateTime>& shown, QTimer* timer, qint64 waitMs) {
    shown = common::Clock::now().addMSecs(waitMs);
    timer->start(static_cast<int>(waitMs));
}

void DispatchPairing::remember(const QByteArray& source, SourceRun run) {
    if (!m_sources.contains(source) && m_sources.size() >= maxTrackedSources) {
        // Many addresses at once: the computer-wide bound still holds them all.
        auto oldest = m_sources.begin();
        for (auto it = m_sources.begin(); it != m_sources.end(); ++it) {
            if (it->nextAttemptAt < oldest->nextAttemptAt) oldest = it;
        }
        m_sources.erase(oldest);
    }
    m_sources.insert(source, run);
}

void DispatchPairing::drawNewCode() {
    setCode(drawCode());
    forgetCountsSinceDraw();
}

void DispatchPairing::startOver() {
    setCode(drawCode());
    forgetCountsSinceDraw();
    m_wrongCodes = 0;
}

void DispatchPairing::forgetCountsSinceDraw() {
    m_groupWrongCodes.clear();
}

void DispatchPairing::setCode(const QString& code) {
    m_code = code;
    UserDefaults::set(QString::fromLatin1(codeKey), code);
}
