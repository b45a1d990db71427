/*
 * Speaks text by running espeak-ng as a child process. speak() turns voice and speed into
 * arguments and returns a run object, which pipes the text to the child once it has started.
 * Whether the child exits, is stopped or never starts, the run goes through end(), which reports
 * finished() and schedules the object's deletion. A caller must therefore not use the pointer once
 * control is back in the event loop after that signal.
 */
#include "platform/Speech.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace platform {

namespace {

constexpr int stopGraceMs = 1000;

class EspeakRun final : public SpeechProcess {
public:
    EspeakRun(const QString& program, const QStringList& arguments, const QByteArray& text)
        : SpeechProcess(QCoreApplication::instance()), m_text(text) {
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        connect(&m_process, &QProcess::started, this, [this] {
            m_process.write(m_text);
            m_process.closeWriteChannel();
        });
        connect(&m_process, &QProcess::finished, this, &EspeakRun::end);
        // QProcess emits no finished() when the program cannot be started, so that case ends the
        // run here. Other errors are left alone: after a crash finished() still follows.
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) end();
        });
        m_killTimer.setSingleShot(true);
        connect(&m_killTimer, &QTimer::timeout, this, [this] {
            if (m_process.state() != QProcess::NotRunning) m_process.kill();
        });
        // Deferred to the event loop: inside the constructor the caller has no pointer yet and
        // could not have connected to finished().
        if (program.isEmpty()) {
            QTimer::singleShot(0, this, &EspeakRun::end);
            return;
        }
        m_process.start(program, arguments);
    }

    // Asks the child to quit and returns at once; if it still runs after stopGraceMs, the timer
    // kills it. finished() comes later, when the process has really ended.
    void stop() override {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();  // our child, by its id
        m_killTimer.start(stopGraceMs);
    }
    [[nodiscard]] bool isRunning() const override { return m_process.state() != QProcess::NotRunning; }
    [[nodiscard]] qint64 processId() const override { return m_process.processId(); }

private:
    // The flag keeps finished() to one emission. deleteLater() is needed because this runs inside
    // a signal of m_process, a member that must not be destroyed during its own emission.
    void end() {
        if (m_ended) return;
        m_ended = true;
        m_killTimer.stop();
        emit finished();
        deleteLater();
    }

    QProcess m_process;
    QTimer m_killTimer;
    QByteArray m_text;
    bool m_ended = false;
};

class EspeakSpeechCommand final : public SpeechCommand {
public:
    EspeakSpeechCommand(QString program, QStringList extraArguments)
        : m_program(std::move(program)), m_extraArguments(std::move(extraArguments)) {}

    SpeechProcess* speak(const QString& text, const QString& voice, int wordsPerMinute) override {
        // Looked up on each call, so an espeak-ng installed while the application runs is found.
        // If there is none the path is empty, and the run finishes without speaking.
        const QString program =
            m_program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("espeak-ng")) : m_program;
        QStringList arguments = m_extraArguments;
        // espeak-ng takes 80 to 450 words per minute.
        arguments << QStringLiteral("-v") << espeakVoice(voice) << QStringLiteral("-s")
                  << QString::number(std::clamp(wordsPerMinute, 80, 450)) << QStringLiteral("--stdin");
        // The text goes through standard input, so its length is not bound by the limit on
        // arguments and a leading "-" is not read as an option.
        return new EspeakRun(program, arguments, text.toUtf8());
    }

private:
    QString m_program;
    QStringList m_extraArguments;
};

}  // namespace

QString espeakVoice(const QString& systemVoice) {
    // The system voices people pick most, by accent and voice; variants +f… are female.
    static const QHash<QString, QString> voices{
        {QStringLiteral("Samantha"), QStringLiteral("en-us+f3")},
        {QStringLiteral("Victoria"), QStringLiteral("en-us+f2")},
        {QStringLiteral("Allison"), QStringLiteral("en-us+f4")},
        {QStringLiteral("Ava"), QStringLiteral("en-us+f5")},
        {QStringLiteral("Susan"), QStringLiteral("en-us+f1")},
        {QStringLiteral("Alex"), QStringLiteral("en-us")},
        {QStringLiteral("Fred"), QStringLiteral("en-us+m3")},
        {QStringLiteral("Tom"), QStringLiteral("en-us+m2")},
        {QStringLiteral("Daniel"), QStringLiteral("en-gb")},
        {QStringLiteral("Oliver"), QStringLiteral("en-gb+m2")},
        {QStringLiteral("Kate"), QStringLiteral("en-gb+f3")},
        {QStringLiteral("Serena"), QStringLiteral("en-gb+f2")},
        {QStringLiteral("Karen"), QStringLiteral("en-gb+f4")},
        {QStringLiteral("Moira"), QStringLiteral("en-gb+f5")},
        {QStringLiteral("Tessa"), QStringLiteral("en-gb+f1")},
        {QStringLiteral("Fiona"), QStringLiteral("en-gb-scotland+f3")},
        {QStringLiteral("Veena"), QStringLiteral("en-gb+f2")},
        {QStringLiteral("Rishi"), QStringLiteral("en-gb+m1")},
    };
    // The match is exact and case-sensitive: "Alex" gives "en-us", while "alex" or an unlisted
    // voice gives plain "en".
    return voices.value(systemVoice, QStringLiteral("en"));
}

std::unique_ptr<SpeechCommand> makeEspeakSpeechCommand(QString program, QStringList extraArguments) {
    return std::make_unique<EspeakSpeechCommand>(std::move(program), std::move(extraArguments));
}

}  // namespace platform
