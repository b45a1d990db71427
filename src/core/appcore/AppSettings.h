/*
 * Declares the preferences object that the app shares: typed getters over members in memory, and
 * setters that notify and persist. Four of the preferences are also Qt properties, so they can be
 * read, written and observed by name; the provider and the subject are reachable only through C++
 * calls and signals. The constructor is private, which makes shared() the way in for everything
 * but the tests.
 */
#pragma once

#include "appcore/CoachingSubject.h"
#include "appcore/LLMProvider.h"

#include <QObject>
#include <QString>

// The user's overlay preferences. Every assignment, even of an unchanged value, first tells
// observers and then writes the value through to the user defaults.
class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool spokenTipsEnabled READ spokenTipsEnabled WRITE setSpokenTipsEnabled NOTIFY
                   spokenTipsEnabledChanged)
    Q_PROPERTY(QString customInstructions READ customInstructions WRITE setCustomInstructions NOTIFY
                   customInstructionsChanged)
    Q_PROPERTY(QString spokenVoice READ spokenVoice WRITE setSpokenVoice NOTIFY spokenVoiceChanged)
    Q_PROPERTY(bool demoRecordingModeEnabled READ demoRecordingModeEnabled WRITE setDemoRecordingModeEnabled
                   NOTIFY demoRecordingModeEnabledChanged)

public:
    // User-defaults keys.
    static constexpr const char* providerKey = "llmProvider";
    // These strings name values already stored on users' machines; changing one makes the old
    // value unreachable, and the preference falls back to its default.
    static constexpr const char* spokenTipsEnabledKey = "spokenTipsEnabled";
    static constexpr const char* customInstructionsKey = "customInstructions";
    // Holds the subject's raw text, such as "mathAA", not its number, so reordering the enum
    // leaves stored choices intact.
    static constexpr const char* subjectKey = "coachingSubject";
    static constexpr const char* spokenVoiceKey = "spokenVoice";
    static constexpr const char* demoRecordingModeKey = "demoRecordingMode";
    // Used when the stored voice is missing or blank.
    static constexpr const char* defaultVoice = "Samantha";

    // The one instance, created on first use (main thread only).
    static AppSettings& shared();

    // The getters return the members and do not look at the user defaults again, so a change made
    // there directly goes unseen by this instance.
    [[nodiscard]] LLMProvider provider() const { return m_provider; }
    [[nodiscard]] bool spokenTipsEnabled() const { return m_spokenTipsEnabled; }
    [[nodiscard]] QString customInstructions() const { return m_customInstructions; }
    [[nodiscard]] CoachingSubject subject() const { return m_subject; }
    [[nodiscard]] QString spokenVoice() const { return m_spokenVoice; }
    [[nodiscard]] bool demoRecordingModeEnabled() const { return m_demoRecordingModeEnabled; }

    void setProvider(LLMProvider provider);
    void setSpokenTipsEnabled(bool enabled);
    void setCustomInstructions(const QString& instructions);
    void setSubject(CoachingSubject subject);
    void setSpokenVoice(const QString& voice);
    void setDemoRecordingModeEnabled(bool enabled);

signals:
    // These signals also fire when the value did not change. A slot that answers by calling the
    // same setter unconditionally would therefore recurse without end.
    void providerChanged(LLMProvider provider);
    void spokenTipsEnabledChanged(bool enabled);
    void customInstructionsChanged(const QString& instructions);
    void subjectChanged(CoachingSubject subject);
    void spokenVoiceChanged(const QString& voice);
    void demoRecordingModeEnabledChanged(bool enabled);

private:
    friend struct AppSettingsTestAccess;  // tests build fresh instances over a temporary home
    // Also writes to the user defaults: the provider each time, and the demo recording mode if its
    // key is missing.
    AppSettings();

    // The constructor assigns all of these members, so the initial values here hold just until it
    // has run.
    LLMProvider m_provider = LLMProvider::hosted;
    bool m_spokenTipsEnabled = true;
    QString m_customInstructions;
    CoachingSubject m_subject = CoachingSubject::general;
    QString m_spokenVoice;
    bool m_demoRecordingModeEnabled = true;
};
