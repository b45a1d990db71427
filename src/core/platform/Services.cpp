#include "platform/Services.h"

#include "platform/AudioOutput.h"
#include "platform/SecretStore.h"
#include "platform/Speech.h"

namespace platform {

Services& Services::instance() {
    static Services services;
    return services;
}

Services::Services() = default;
Services::~Services() = default;

SecretStore& Services::secretStore() {
    std::lock_guard lock(m_mutex);
    if (!m_secretStore) m_secretStore = makeLibsecretStore();
    return *m_secretStore;
}

void Services::setSecretStore(std::unique_ptr<SecretStore> store) {
    std::lock_guard lock(m_mutex);
    m_secretStore = std::move(store);
}

// ---- speech and sound output

SpeechCommand& Services::speechCommand() {
    std::lock_guard lock(m_mutex);
    if (!m_speechCommand) m_speechCommand = makeEspeakSpeechCommand();
    return *m_speechCommand;
}

void Services::setSpeechCommand(std::unique_ptr<SpeechCommand> command) {
    std::lock_guard lock(m_mutex);
    m_speechCommand = std::move(command);
}

SpeechSynthesizer& Services::speechSynthesizer() {
    std::lock_guard lock(m_mutex);
    if (!m_speechSynthesizer) m_speechSynthesizer = makeQtSpeechSynthesizer();
    return *m_speechSynthesizer;
}

void Services::setSpeechSynthesizer(std::unique_ptr<SpeechSynthesizer> synthesizer) {
    std::lock_guard lock(m_mutex);
    m_speechSynthesizer = std::move(synthesizer);
}

AudioOutput& Services::audioOutput() {
    std::lock_guard lock(m_mutex);
    if (!m_audioOutput) m_audioOutput = makePactlAudioOutput();
    return *m_audioOutput;
}

void Services::setAudioOutput(std::unique_ptr<AudioOutput> output) {
    std::lock_guard lock(m_mutex);
    m_audioOutput = std::move(output);
}

// ---- end of speech and sound output

}  // namespace platform
