/*
 * Runs one chat question at a time as a coroutine: it gets a session token, records the user's
 * turn, streams the answer into a partial text and stores the finished answer as the next turn.
 * Settings, document text and reporting come through the hooks. Each exit that still has a live
 * session clears the busy flags.
 */
#include "overlay/ChatSession.h"

#include "appcore/AppSettings.h"
#include "common/Characters.h"
#include "overlay/PlainFeedback.h"

#include <QPointer>

ChatSession::ChatSession(const AppSettings& settings, Hooks hooks)
    : m_settings(settings), m_hooks(std::move(hooks)) {}

QCoro::Task<void> ChatSession::send(QString text) {
    // Refused before the first wait, so two quick questions cannot both go out.
    if (m_hooks.tipStreaming() || m_answerStreaming || m_sending) co_return;
    m_sending = true;
    // The session may be destroyed during a co_await; this pointer is then null and no member may
    // be touched.
    QPointer<ChatSession> self(this);
    const std::optional<QString> token = co_await m_hooks.sessionToken();
    if (!self) co_return;
    if (!token) {
        m_sending = false;
        m_hooks.noSession();
        co_return;
    }
    m_turns.push_back(ChatTurn::make(ChatTurn::Role::user, text));
    m_answerStreaming = true;
    m_partial.clear();
    m_hooks.publish();
    emit partialChanged();

    const LLMClient client(m_settings.customInstructions(), m_settings.subject());
    const QString documentText = m_hooks.documentText();
    const QString latestTip = m_hooks.latestTip();
    const qint64 sentCharacters = common::characterCount(text) + common::characterCount(documentText) +
                                  common::characterCount(latestTip);
    // A copy, already ending with the new question, independent of the session's own list.
    const std::vector<ChatTurn> turns = m_turns;
    const LLMClient::DeltaHandler onDelta = [self](const QString& soFar) {
        if (!self || !self->m_answerStreaming) return;
        // Each delta carries the whole answer so far, so it replaces the partial text.
        self->m_partial = soFar;
        emit self->partialChanged();
    };
    LLMStreamResult result;
    try {
        result = co_await client.streamChat(turns, documentText, latestTip, *token, onDelta);
    } catch (const std::exception& error) {
        // The user's turn stays in m_turns after a failure.
        if (!self) co_return;
        m_partial.clear();
        m_answerStreaming = false;
        m_sending = false;
        emit partialChanged();
        m_hooks.failed(QString::fromUtf8(error.what()));
        co_return;
    }
    if (!self) co_return;
    m_turns.push_back(ChatTurn::make(ChatTurn::Role::assistant, PlainFeedback::clean(result.text, 4000)));
    m_partial.clear();
    m_hooks.recordUsage(sentCharacters, result.text, result);
    // Cleared before the signal and publish, so listeners find the session ready for another
    // question.
    m_answerStreaming = false;
    m_sending = false;
    emit partialChanged();
    m_hooks.publish();
}
