#include "platform/Speech.h"

#include <QLocale>
#include <QTextToSpeech>
#include <QVoice>

#include <algorithm>

namespace platform {

namespace {

class QtSpeechSynthesizer final : public SpeechSynthesizer {
public:
    void speak(const QString& text, const QString& voiceName, float rate) override {
        QTextToSpeech& speech = engine();
        if (!chooseVoice(speech, voiceName)) {
            speech.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        }
        // 0…1 with 0.5 normal becomes Qt's -1…1 with 0 normal.
        speech.setRate(std::clamp((static_cast<double>(rate) - 0.5) * 2.0, -1.0, 1.0));
        speech.say(text);
    }

    void stop() override {
        if (m_engine) m_engine->stop();
    }

private:
    QTextToSpeech& engine() {
        if (!m_engine) m_engine = std::make_unique<QTextToSpeech>();
        return *m_engine;
    }

    // The first installed voice of exactly that name, in any language the engine offers.
    static bool chooseVoice(QTextToSpeech& speech, const QString& name) {
        const QLocale original = speech.locale();
        for (const QLocale& locale : speech.availableLocales()) {
            speech.setLocale(locale);
            for (const QVoice& voice : speech.availableVoices()) {
                if (voice.name() == name) {
                    speech.setVoice(voice);
                    return true;
                }
            }
        }
        speech.setLocale(original);
        return false;
    }

    std::unique_ptr<QTextToSpeech> m_engine;  // made on first use, on the main thread
};

}  // namespace

std::unique_ptr<SpeechSynthesizer> makeQtSpeechSynthesizer() {
    return std::make_unique<QtSpeechSynthesizer>();
}

}  // namespace platform
