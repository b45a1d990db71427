/*
 * Turns a tip into speakable text and plays it through one of two speech back ends, chosen once at
 * construction. speak() reduces the text, stops the current speech through reset(), then starts
 * the new one. In the ordinary build the running process is remembered until it finishes or is
 * replaced; a generation number, raised by each reset(), tells its end from that of an older
 * speech.
 */
#include "overlay/TipSpeaker.h"

#include "appcore/AppSandbox.h"
#include "common/Text.h"
#include "platform/AudioOutput.h"
#include "platform/Services.h"
#include "platform/Speech.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Each pass removes the first opener through the next closer. An opener with no closer ends the
// loop and stays in the text, so an unbalanced parenthesis does not swallow the rest.
QString withoutAsides(QString text, QChar open, QChar close) {
    for (;;) {
        const qsizetype start = text.indexOf(open);
        if (start < 0) return text;
        const qsizetype end = text.indexOf(close, start + 1);
        if (end < 0) return text;
        text.remove(start, end - start + 1);
    }
}

}  // namespace

TipSpeaker& TipSpeaker::shared() {
    static TipSpeaker* speaker = new TipSpeaker(AppSandbox::isEnabled());
    return *speaker;
}

TipSpeaker::TipSpeaker(bool sandboxed, QObject* parent) : QObject(parent), m_sandboxed(sandboxed) {}

TipSpeaker::~TipSpeaker() {
    if (m_sayTask) m_sayTask->stop();
}

QString TipSpeaker::spokenText(const QString& text) {
    QString spoken = text;
    const qsizetype note = spoken.indexOf(QStringLiteral("\n\n("));
    // The note goes before the asides do, and everything after it goes too.
    if (note >= 0) spoken.truncate(note);
    spoken = withoutAsides(spoken, QLatin1Char('('), QLatin1Char(')'));
    spoken = withoutAsides(spoken, QChar(0xFF08), QChar(0xFF09));
    // Removing an aside leaves the blanks on both its sides: "Cut (this) now" becomes "Cut  now",
    // then "Cut now". A single line break is kept.
    static const QRegularExpression whiteRuns(QStringLiteral("\\s{2,}"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    spoken.replace(whiteRuns, QStringLiteral(" "));
    return common::trimmed(spoken);
}

float TipSpeaker::synthesizerRate(int wordsPerMinute) {
    // 200 words per minute gives 0.5; 100 would give 0.25 and is raised to 0.35, 300 would give
    // 0.75 and is lowered to 0.65.
    return std::clamp(static_cast<float>(wordsPerMinute) / 400.0f, 0.35f, 0.65f);
}

void TipSpeaker::reset() {
    ++m_speakGeneration;
    if (m_sandboxed) {
        platform::Services::instance().speechSynthesizer().stop();
        return;
    }
    if (m_sayTask) m_sayTask->stop();
    m_sayTask = nullptr;
}

void TipSpeaker::speak(const QString& text, const QString& voice, int rate) {
    const QString spoken = spokenText(text);
    if (spoken.isEmpty()) return;
    QString voiceName = common::trimmed(voice);
    if (voiceName.isEmpty()) voiceName = QString::fromLatin1(defaultVoice);

    reset();
    // Read after reset() has raised it; an earlier value would not match when the speech finishes.
    const int generation = m_speakGeneration;
    if (m_sandboxed) {
        platform::Services::instance().speechSynthesizer().speak(spoken, voiceName, synthesizerRate(rate));
        return;
    }
    platform::SpeechProcess* run =
        platform::Services::instance().speechCommand().speak(spoken, voiceName, rate);
    m_sayTask = run;
    connect(run, &platform::SpeechProcess::finished, this, [this, generation, ended = QPointer(run)] {
        // A late end of an older speech must not forget the current one.
        if (m_speakGeneration == generation && m_sayTask == ended) m_sayTask = nullptr;
    });
}

QCoro::Task<bool> TipSpeaker::isSystemAudioSilent() const {
    if (m_sandboxed) co_return false;
    co_return co_await platform::Services::instance().audioOutput().isMuted();
}
