#pragma once

#include <memory>
#include <mutex>

namespace platform {

class SecretStore;
class SpeechCommand;
class SpeechSynthesizer;
class AudioOutput;

// The one place where subsystems find the platform backends. It starts with the Linux
// backends; tests may install fakes before the code under test runs.
class Services {
public:
    static Services& instance();

    [[nodiscard]] SecretStore& secretStore();
    void setSecretStore(std::unique_ptr<SecretStore> store);

    // ---- speech and sound output (the tip speaker)
    // The speech command (espeak-ng) of the ordinary build.
    [[nodiscard]] SpeechCommand& speechCommand();
    void setSpeechCommand(std::unique_ptr<SpeechCommand> command);
    // The in-process synthesiser of the sandboxed build (main thread only).
    [[nodiscard]] SpeechSynthesizer& speechSynthesizer();
    void setSpeechSynthesizer(std::unique_ptr<SpeechSynthesizer> synthesizer);
    // Whether the sound output is muted.
    [[nodiscard]] AudioOutput& audioOutput();
    void setAudioOutput(std::unique_ptr<AudioOutput> output);
    // ---- end of speech and sound output

private:
    Services();
    ~Services();

    std::mutex m_mutex;
    std::unique_ptr<SecretStore> m_secretStore;
    std::unique_ptr<SpeechCommand> m_speechCommand;
    std::unique_ptr<SpeechSynthesizer> m_speechSynthesizer;
    std::unique_ptr<AudioOutput> m_audioOutput;
};

}  // namespace platform
