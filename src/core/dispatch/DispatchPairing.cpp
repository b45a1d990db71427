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

DispatchPairing::DispatchPairing(QObject* parent) : QObject(parent), m_backoffEnd(new QTimer(this)) {
    keepSettingsPrivate();
    const std::optional<QString> storedCode = UserDefaults::string(QString::fromLatin1(codeKey));
    m_code = storedCode.value_or(drawCode());
    if (!storedCode) UserDefaults::set(QString::fromLatin1(codeKey), m_code);

    m_backoffEnd->setSingleShot(true);
    connect(m_backoffEnd, &QTimer::timeout, this, [this] {
        m_nextAttempt.reset();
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

DispatchPairing::Judgement DispatchPairing::judge(PeerId peer, const std::optional<QString>& code,
                                                  std::optional<PeerId> pairedPeer) {
    if (pairedPeer && *pairedPeer != peer) return {Verdict::alreadyPaired};
    const qint64 now = common::Clock::monotonicMilliseconds();
    if (now < m_nextAttemptAt) return {Verdict::tooSoon};
    if (code != m_code) {
        ++m_wrongCodes;
        const qint64 backoff = backoffAfter(m_wrongCodes);
        m_nextAttemptAt = now + backoff;
        // Shown until the wait is over.
        m_nextAttempt = common::Clock::now().addMSecs(backoff);
        m_backoffEnd->start(static_cast<int>(backoff));
        return {Verdict::wrongCode, m_wrongCodes % wrongCodesBeforeNewCode == 0};
    }
    m_wrongCodes = 0;
    m_nextAttemptAt = 0;
    m_nextAttempt.reset();
    m_backoffEnd->stop();
    return {Verdict::paired};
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
