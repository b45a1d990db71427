#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/Speech.h"

#include <qcorotask.h>

// Reads coaching tips aloud: through espeak-ng, a child process of ours, in the ordinary
// build, and through the in-process synthesiser in the sandbox. Main thread only.
class TipSpeaker : public QObject {
    Q_OBJECT
public:
    static constexpr const char* defaultVoice = "Samantha";

    // The one instance, created on first use; sandboxed as the app is.
    static TipSpeaker& shared();
    // An instance with the sandbox choice made by the caller (tests).
    explicit TipSpeaker(bool sandboxed, QObject* parent = nullptr);
    ~TipSpeaker() override;

    // Stops any speech at once. Only speech this app started is stopped.
    void reset();
    // Speaks the spoken form of `text`, replacing the current speech; an empty spoken form
    // leaves it alone. `voice` is a system voice name (blank: "Samantha"), `rate` in words
    // per minute.
    void speak(const QString& text, const QString& voice, int rate);

    // Whether the system's sound output is muted; always false in the sandbox.
    [[nodiscard]] QCoro::Task<bool> isSystemAudioSilent() const;

    // The text without the notes that follow a blank line in parentheses and without
    // parenthesised asides, with runs of white space made single.
    [[nodiscard]] static QString spokenText(const QString& text);
    // The synthesiser's rate (0…1, 0.5 normal) for a rate in words per minute.
    [[nodiscard]] static float synthesizerRate(int wordsPerMinute);

    [[nodiscard]] bool isSandboxed() const { return m_sandboxed; }
    [[nodiscard]] int speakGeneration() const { return m_speakGeneration; }
    // The speech process of the current speech, if any (ordinary build).
    [[nodiscard]] platform::SpeechProcess* sayTask() const { return m_sayTask.data(); }

private:
    bool m_sandboxed;
    int m_speakGeneration = 0;
    QPointer<platform::SpeechProcess> m_sayTask;
};
