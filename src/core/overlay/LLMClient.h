#pragma once

#include "appcore/CoachingSubject.h"
#include "appcore/ServiceBaseURL.h"
#include "overlay/ChatTurn.h"
#include "overlay/CompletionStream.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QNetworkAccessManager;

// The whole answer of one streaming call.
struct LLMStreamResult {
    QString text;                        // as received, not trimmed
    std::optional<LLMTokenUsage> usage;  // none when no event carried a usable count
};

// A failure of the completion endpoint itself. `what()` is the user-facing description.
class LLMClientError : public std::exception {
public:
    enum class Kind { httpError, parseError, missingSession, invalidURL, emptyResponse };

    static LLMClientError httpError(int statusCode, QString body);
    static LLMClientError parseError(QString detail);
    static LLMClientError missingSession();
    static LLMClientError invalidURL();
    static LLMClientError emptyResponse();

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] int statusCode() const { return m_statusCode; }   // httpError
    [[nodiscard]] const QString& body() const { return m_text; }    // httpError: the collected body
    [[nodiscard]] const QString& detail() const { return m_text; }  // parseError
    [[nodiscard]] QString errorDescription() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    // The message shown for an HTTP failure; it looks only at the first 180 characters of
    // the trimmed body.
    [[nodiscard]] static QString friendlyHTTPMessage(int code, const QString& body);
    // Whether another attempt is worthwhile: 429 and 5xx (but 501), and the transient
    // transport failures.
    [[nodiscard]] static bool isRetryable(const std::exception& error);

private:
    LLMClientError(Kind kind, int statusCode, QString text);
    Kind m_kind;
    int m_statusCode = 0;
    QString m_text;
    std::string m_what;
};

// A failure below HTTP: the connection could not be made or broke off. The codes are the
// ones the retry rules speak of. `what()` is the user-facing description.
class LLMNetworkError : public std::exception {
public:
    enum class Code {
        timedOut,                // -1001
        cannotConnectToHost,     // -1004: refused
        networkConnectionLost,   // -1005: the peer closed the connection
        hostLookupFailed,        // -1006
        notConnectedToInternet,  // -1009
        other,                   // TLS, protocol, proxy, ...: never retried
    };

    LLMNetworkError(Code code, QString description);
    [[nodiscard]] Code code() const { return m_code; }
    [[nodiscard]] const QString& description() const { return m_description; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    Code m_code;
    QString m_description;
    std::string m_what;
};

// The client of the service's streaming completion endpoint "/api/native/complete". Make a
// fresh value per request (settings changes then apply to the next one). Calls run on the
// calling thread's event loop; each call has its own answer and its own delta handler, so two
// calls running side by side never see each other's text.
class LLMClient {
public:
    static constexpr const char* baseURLOverrideKey = ServiceBaseURL::overrideKey;
    static constexpr const char* completePath = "/api/native/complete";
    // The longest line of a stream, in bytes; a longer one fails the attempt.
    static constexpr qsizetype lineLimit = completion::LineReader::lineLimit;

    // Called with the whole answer so far, every time an event adds text. A retry starts
    // again from the empty answer.
    using DeltaHandler = std::function<void(const QString& answerSoFar)>;
    // The wait between attempts. Tests inject one that only records.
    using Sleeper = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    LLMClient() = default;
    LLMClient(QString instructions, CoachingSubject chosenSubject)
        : customInstructions(std::move(instructions)), subject(chosenSubject) {}

    QString customInstructions;
    CoachingSubject subject = CoachingSubject::general;
    Sleeper sleeper;                // empty: a real timer
    int transferTimeoutMs = 60000;  // idle time-out of one attempt
    // Called on this thread each time an attempt's request has left; empty: nothing.
    std::function<void()> onRequestSent;

    // Opens the TLS connection of the next request to the service ahead of it, on this thread's
    // manager; returns at once. Called when the overlay shows and when a check starts.
    static void warmConnection();
    // This thread's manager of the completion requests.
    [[nodiscard]] static QNetworkAccessManager& network();

    // One coaching tip about the student's text (500 tokens at most). Throws LLMClientError
    // or LLMNetworkError.
    [[nodiscard]] QCoro::Task<LLMStreamResult> streamTip(QString documentText, QString sessionToken,
                                                         DeltaHandler onDelta) const;
    // The answer to the chat's last (user) turn, with the document and the last tip as
    // context (512 tokens at most). Throws LLMClientError or LLMNetworkError.
    [[nodiscard]] QCoro::Task<LLMStreamResult> streamChat(std::vector<ChatTurn> turns, QString documentText,
                                                          QString latestTip, QString sessionToken,
                                                          DeltaHandler onDelta) const;

    // Prompts (built once per run where they do not depend on the client's values).
    [[nodiscard]] static const QString& subjectList();
    [[nodiscard]] static const QString& systemPrompt();
    [[nodiscard]] QString withPromptContext(const QString& basePrompt) const;
    [[nodiscard]] QString tipUserMessage(const QString& documentText) const;
    [[nodiscard]] QString chatSystemPrompt(const QString& documentText, const QString& latestTip) const;

    // The usage that one stream event reports, if any.
    [[nodiscard]] static std::optional<LLMTokenUsage> extractAnthropicUsage(const QJsonObject& event);
    // The text that one stream event adds, if any.
    [[nodiscard]] static std::optional<QString> extractAnthropicText(const QJsonObject& event);

    using Message = std::pair<QString, QString>;  // role, content

private:
    static QCoro::Task<LLMStreamResult> streamHosted(LLMClient client, QString system,
                                                     std::vector<Message> messages, QString sessionToken,
                                                     int maxTokens, DeltaHandler onDelta);
};
