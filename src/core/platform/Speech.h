#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

// One utterance of the speech command: a child process of ours. It deletes itself once the
// process has ended (or failed to start), right after `finished`.
class SpeechProcess : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Ends this run's own process, by its id: terminate, then kill after a grace period.
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isRunning() const = 0;
    // The child's process id while it runs, else 0.
    [[nodiscard]] virtual qint64 processId() const = 0;

signals:
    void finished();
};

// Speaks text through a command started as our child process.
class SpeechCommand {
public:
    virtual ~SpeechCommand() = default;
    // Starts speaking `text` (it reaches the command on standard input, never as an
    // argument). Never null; a command that cannot start finishes at once, silently.
    [[nodiscard]] virtual SpeechProcess* speak(const QString& text, const QString& voice,
                                               int wordsPerMinute) = 0;
};

// The in-process synthesiser, for the sandboxed build.
class SpeechSynthesizer {
public:
    virtual ~SpeechSynthesizer() = default;
    // `rate` runs from 0 to 1 with 0.5 as the normal pace. A voice name that no installed
    // voice has gives the voice for "en-US".
    virtual void speak(const QString& text, const QString& voiceName, float rate) = 0;
    // Stops at once, not at a word boundary.
    virtual void stop() = 0;
};

// `espeak-ng` in place of the system's speech command. `program` empty: found on PATH when
// speech starts. `extraArguments` go before the voice and rate (tests write audio to a file).
[[nodiscard]] std::unique_ptr<SpeechCommand> makeEspeakSpeechCommand(QString program = {},
                                                                     QStringList extraArguments = {});
// The espeak-ng voice for a system voice name; a name we do not know gets the default
// English voice.
[[nodiscard]] QString espeakVoice(const QString& systemVoice);

// Qt TextToSpeech.
[[nodiscard]] std::unique_ptr<SpeechSynthesizer> makeQtSpeechSynthesizer();

}  // namespace platform
