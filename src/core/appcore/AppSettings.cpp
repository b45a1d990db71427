/*
 * Loads the preferences from the user defaults once, in the constructor, and afterwards serves
 * them from memory. Each setter changes the member, emits its signal and then writes the default,
 * in that order. Stored values that are missing or unusable are replaced by fallbacks while
 * loading, not in the setters.
 */
#include "appcore/AppSettings.h"

#include "common/Text.h"
#include "common/UserDefaults.h"

using common::UserDefaults;
using common::key;

AppSettings& AppSettings::shared() {
    static AppSettings* instance = new AppSettings();  // lives for the whole run
    return *instance;
}

// Fills the members directly instead of through the setters, so loading emits no signals.
AppSettings::AppSettings() {
    // The provider is never read back: there is only one.
    m_provider = LLMProvider::hosted;
    UserDefaults::set(key(providerKey), LLMProviders::rawValue(m_provider));

    // The key's presence is checked first so that a stored false is told apart from a missing
    // value, which means on.
    m_spokenTipsEnabled = UserDefaults::contains(key(spokenTipsEnabledKey))
                              ? UserDefaults::boolean(key(spokenTipsEnabledKey))
                              : true;

    m_customInstructions = UserDefaults::string(key(customInstructionsKey)).value_or(QString());

    const QString subjectRaw = UserDefaults::string(key(subjectKey)).value_or(QStringLiteral("general"));
    // A raw value that matches no subject falls back to general, as a missing one does.
    m_subject = CoachingSubjects::fromRawValue(subjectRaw).value_or(CoachingSubject::general);

    // A voice of blanks alone counts as missing and gives the default.
    const QString voice = common::trimmed(UserDefaults::string(key(spokenVoiceKey)).value_or(QString()));
    m_spokenVoice = voice.isEmpty() ? QString::fromLatin1(defaultVoice) : voice;

    // Only a stored Boolean counts; anything else reads as on.
    m_demoRecordingModeEnabled = UserDefaults::storedBoolean(key(demoRecordingModeKey)).value_or(true);
    // Writes the default out on the first run, so that the key exists from then on; a value
    // already stored is left as it is.
    if (!UserDefaults::contains(key(demoRecordingModeKey)))
        UserDefaults::set(key(demoRecordingModeKey), true);
}

// While the signal runs, directly connected slots see the new value through provider() but still
// the old one in the user defaults. The other setters share this order.
void AppSettings::setProvider(LLMProvider provider) {
    m_provider = provider;
    emit providerChanged(provider);
    UserDefaults::set(key(providerKey), LLMProviders::rawValue(provider));
}

void AppSettings::setSpokenTipsEnabled(bool enabled) {
    m_spokenTipsEnabled = enabled;
    emit spokenTipsEnabledChanged(enabled);
    UserDefaults::set(key(spokenTipsEnabledKey), enabled);
}

void AppSettings::setCustomInstructions(const QString& instructions) {
    m_customInstructions = instructions;
    emit customInstructionsChanged(instructions);
    UserDefaults::set(key(customInstructionsKey), instructions);
}

void AppSettings::setSubject(CoachingSubject subject) {
    m_subject = subject;
    emit subjectChanged(subject);
    UserDefaults::set(key(subjectKey), CoachingSubjects::rawValue(subject));
}

// Keeps the text as given; trimming and the default voice apply only when the constructor loads
// it.
void AppSettings::setSpokenVoice(const QString& voice) {
    m_spokenVoice = voice;
    emit spokenVoiceChanged(voice);
    UserDefaults::set(key(spokenVoiceKey), voice);
}

void AppSettings::setDemoRecordingModeEnabled(bool enabled) {
    m_demoRecordingModeEnabled = enabled;
    emit demoRecordingModeEnabledChanged(enabled);
    UserDefaults::set(key(demoRecordingModeKey), enabled);
}
