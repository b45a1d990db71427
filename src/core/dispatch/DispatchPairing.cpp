#include "dispatch/DispatchPairing.h"

#include "common/Clock.h"
#include "common/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    keepSettingsPrivate();
    const std::optional<QString> storedCode = UserDefaults::string(QString::fromLatin1(codeKey));
    m_code = storedCode.value_or(drawCode());
    if (!storedCode) UserDefaults::set(QString::fromLatin1(codeKey), m_code);

    for (QTimer* timer : {m_backoffEnd, m_checksEnd}) timer->setSingleShot(true);
    connect(m_backoffEnd, &QTimer::timeout, this, [this] {
        m_nextAttempt.reset();
        emit backoffEnded();
    });
    connect(m_checksEnd, &QTimer::timeout, this, [this] {
        m_checksResume.reset();
        emit backoffEnded();
    });
}

// Rewrites of the settings file keep the mode it has.
void DispatchPairing::keepSettingsPrivate() {
    const QString path = UserDefaults::filePath();
    if (path.isEmpty()) return;
    if (!QFile::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        (void)file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

qint64 DispatchPairing::backoffAfter(int wrongCodes) {
    const int doublings = std::clamp(wrongCodes - 1, 0, 16);
    return std::min(firstBackoffMs << doublings, maxBackoffMs);
}

DispatchPairing::Judgement DispatchPairing::judge(PeerId peer, const QByteArray& source,
                                                  const std::optional<QString>& code,
                                                  std::optional<PeerId> pairedPeer) {
    if (pairedPeer && *pairedPeer != peer) return {Verdict::alreadyPaired};
    const qint64 now = common::Clock::monotonicMilliseconds();
    SourceRun run = m_sources.value(source);
    if (now < run.nextAttemptAt) return {Verdict::tooSoon};
    const qint64 burstMs = (checkBurst - 1) * checkIntervalMs;
    if (now < m_checksDueAt - burstMs) return {Verdict::checksWait};

    if (code != m_code) {
        // Only wrong codes use up the bound: a right one ends the guessing anyway.
        m_checksDueAt = std::max(m_checksDueAt, now) + checkIntervalMs;
        if (now < m_checksDueAt - burstMs) showWait(m_checksResume, m_checksEnd, m_checksDueAt - burstMs - now);
        ++run.wrongCodes;
        const qint64 backoff = backoffAfter(run.wrongCodes);
        run.nextAttemptAt = now + backoff;
        remember(source, run);
        showWait(m_nextAttempt, m_backoffEnd, backoff);
        ++m_wrongCodes;
        return {Verdict::wrongCode, m_wrongCodes % wrongCodesBeforeNewCode == 0};
    }
    m_sources.remove(source);
    m_wrongCodes = 0;
    m_nextAttempt.reset();
    m_backoffEnd->stop();
    return {Verdict::paired};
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
}

void DispatchPairing::startOver() {
    setCode(drawCode());
    m_wrongCodes = 0;
}

void DispatchPairing::setCode(const QString& code) {
    m_code = code;
    keepSettingsPrivate();
    UserDefaults::set(QString::fromLatin1(codeKey), code);
}
