/*
 * Answers whether the default sound output is muted by running pactl and searching what it prints.
 * Each query starts the program again, so nothing is cached between calls.
 */
#include "platform/AudioOutput.h"
#include "platform/Shell.h"

#include <QStandardPaths>

namespace platform {

namespace {

class PactlAudioOutput final : public AudioOutput {
public:
    explicit PactlAudioOutput(QString program) : m_program(std::move(program)) {}

    QCoro::Task<bool> isMuted() override {
        // An empty m_program means a search of the executable path on every call; a given program
        // is used without that search. Not finding pactl counts as not muted.
        const QString program =
            m_program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("pactl")) : m_program;
        if (program.isEmpty()) co_return false;
        QStringList arguments;
        arguments << QStringLiteral("get-sink-mute") << QStringLiteral("@DEFAULT_SINK@");
        const std::optional<QByteArray> output =
            co_await Shell::stdoutOf(program, arguments, std::chrono::milliseconds(2000));
        // "Mute: yes" in the C locale; no server, no sink or no answer: not muted.
        co_return output && output->contains("Mute: yes");
    }

private:
    QString m_program;
};

}  // namespace

std::unique_ptr<AudioOutput> makePactlAudioOutput(QString program) {
    return std::make_unique<PactlAudioOutput>(std::move(program));
}

}  // namespace platform
