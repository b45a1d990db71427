#pragma once

#include "overlay/ChatTurn.h"
#include "overlay/LLMClient.h"

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class AppSettings;

// The overlay's chat: its turns, and the follow-up question whose answer streams in, with the
// answer's partial text. The feedback engine owns it and adds each tip as a turn. Main thread only.
class ChatSession : public QObject {
    Q_OBJECT
public:
    // What the chat takes from the engine that owns it.
    struct Hooks {
        // The session to ask with, after the desktop sync; none when there is none to use.
        std::function<QCoro::Task<std::optional<QString>>()> sessionToken;
        // A tip streams: no question goes out meanwhile.
        std::function<bool()> tipStreaming;
        // The draft read last and the tip given on it, as the question goes out.
        std::function<QString()> documentText;
        std::function<QString()> latestTip;
        std::function<void()> noSession;
        std::function<void(const QString& message)> failed;
        std::function<void(qint64 sentCharacters, const QString& answer, const LLMStreamResult& result)>
            recordUsage;
        // Any published value changed.
        std::function<void()> publish;
    };

    ChatSession(const AppSettings& settings, Hooks hooks);

    // Answers a question about the draft and the last tip; never throws.
    QCoro::Task<void> send(QString text);
    void append(ChatTurn turn) { m_turns.push_back(std::move(turn)); }

    [[nodiscard]] const std::vector<ChatTurn>& turns() const { return m_turns; }
    [[nodiscard]] bool answerStreaming() const { return m_answerStreaming; }
    [[nodiscard]] const QString& partial() const { return m_partial; }

signals:
    void partialChanged();

private:
    const AppSettings& m_settings;
    Hooks m_hooks;
    std::vector<ChatTurn> m_turns;
    bool m_answerStreaming = false;
    bool m_sending = false;
    QString m_partial;
};
