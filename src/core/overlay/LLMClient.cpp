#include "overlay/LLMClient.h"
#include "overlay/CompletionStream.h"

#include "appcore/ServiceBaseURL.h"
#include "common/Characters.h"
#include "common/Text.h"
#include "common/UserDefaults.h"
#include "platform/ThreadNetworkManager.h"
#include "platform/UnrepeatableBody.h"
#include "service/RestNetwork.h"
#include "service/ServiceRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <qcorotimer.h>

#include <array>
#include <coroutine>
#include <memory>

namespace {

constexpr int errorBodyLimit = 501;  // characters; an error body is read no further

QString networkDescription(LLMNetworkError::Code code, const QString& fallback) {
    switch (code) {
        case LLMNetworkError::Code::timedOut:
            return QStringLiteral("The request timed out.");
        case LLMNetworkError::Code::cannotConnectToHost:
            return QStringLiteral("Could not connect to the server.");
        case LLMNetworkError::Code::networkConnectionLost:
            return QStringLiteral("The network connection was lost.");
        case LLMNetworkError::Code::hostLookupFailed:
            return QStringLiteral("A server with the specified hostname could not be found.");
        case LLMNetworkError::Code::notConnectedToInternet:
            return QStringLiteral("The Internet connection appears to be offline.");
        case LLMNetworkError::Code::other:
            break;
    }
    return fallback;
}

LLMNetworkError transportError(QNetworkReply::NetworkError error, const QString& errorString) {
    using Code = LLMNetworkError::Code;
    Code code = Code::other;
    switch (error) {
        case QNetworkReply::TimeoutError:
        // The transfer time-out aborts the reply; this client never cancels one it still reads.
        case QNetworkReply::OperationCanceledError:
            code = Code::timedOut;
            break;
        case QNetworkReply::ConnectionRefusedError:
            code = Code::cannotConnectToHost;
            break;
        case QNetworkReply::RemoteHostClosedError:
        // The refused repeat of a request whose connection closed before the answer.
        case QNetworkReply::ContentReSendError:
            code = Code::networkConnectionLost;
            break;
        case QNetworkReply::HostNotFoundError:
            code = Code::hostLookupFailed;
            break;
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            code = Code::notConnectedToInternet;
            break;
        default:
            break;
    }
    return LLMNetworkError(code, networkDescription(code, errorString));
}

// Completion requests set their own time-out and keep their cookies out by hand.
QNetworkAccessManager& network() {
    static platform::ThreadNetworkManager managers(
        {platform::ThreadNetworkManager::Cookies::inMemory, 0,
         platform::ThreadNetworkManager::MainThreadEnd::withApplicationObject});
    return managers.local();
}

// Resumes the awaiting coroutine at the reply's next readyRead or finished, whichever comes
// first. Both are emitted from the event loop, so nothing is missed between the caller's
// check and the suspension.
class ReplyActivity {
public:
    explicit ReplyActivity(QNetworkReply* reply) : m_reply(reply) {}
    [[nodiscard]] bool await_ready() const noexcept { return m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        auto connections = std::make_shared<std::array<QMetaObject::Connection, 2>>();
        auto resume = [handle, connections]() {
            QObject::disconnect((*connections)[0]);
            QObject::disconnect((*connections)[1]);
            handle.resume();
        };
        (*connections)[0] = QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, resume);
        (*connections)[1] = QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resume);
    }
    void await_resume() const noexcept {}

private:
    QNetworkReply* m_reply;
};

// How long a stream that said "[DONE]" may take to end its response before its connection is
// given up: ending it cleanly keeps the connection for the next request.
constexpr int drainLimitMs = 5000;

// The stream may end inside the reply's own readyRead (at "[DONE]"); aborting the reply
// there would tear it down under its own signal, so the abort waits for the event loop. A reply
// whose answer is complete is left to read the rest of its response (the last chunk's end), so
// its connection goes back to the manager instead of being closed.
struct ReplyDeleter {
    bool* drain = nullptr;
    void operator()(QNetworkReply* reply) const {
        if (drain && *drain && !reply->isFinished()) {
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
            QTimer::singleShot(drainLimitMs, reply, [reply] {
                if (!reply->isFinished()) reply->abort();
            });
            return;
        }
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                if (!reply->isFinished()) reply->abort();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
    }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// One attempt: send the request and read its stream. The request goes out once: Qt would send it
// again by itself, up to three more times, when its connection closes before the answer (a
// service restarting mid-request), and each repeat may be a completion run and counted again.
QCoro::Task<LLMStreamResult> consumeSSE(QNetworkRequest request, QByteArray body,
                                        LLMClient::DeltaHandler onDelta, std::function<void()> onSent) {
    bool answered = false;
    ReplyPointer reply(platform::UnrepeatableBody::send(network(), request, "POST", body),
                       ReplyDeleter{&answered});
    if (onSent)
        QObject::connect(reply.get(), &QNetworkReply::requestSent, reply.get(), onSent,
                         Qt::SingleShotConnection);
    completion::LineReader reader;
    // A line past the cap breaks the transfer off, as a failed connection would.
    const auto nextLine = [&reader](bool atEnd) {
        try {
            return reader.next(atEnd);
        } catch (const completion::LineTooLong&) {
            throw LLMNetworkError(LLMNetworkError::Code::other,
                                  QStringLiteral("The server sent a line longer than 1 MiB."));
        }
    };

    // Wait for the status line (or the end).
    while (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        co_await ReplyActivity(reply.get());
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw transportError(reply->error(), reply->errorString());
        throw LLMClientError::parseError(QStringLiteral("no HTTP response"));
    }
    const int status = statusAttribute.toInt();

    if (status >= 400) {
        QString collected;
        for (;;) {
            const bool atEnd = reply->isFinished();
            reader.append(reply->readAll());
            while (const auto line = nextLine(atEnd)) {
                collected += *line;
                if (common::characterCount(collected) >= errorBodyLimit)
                    throw LLMClientError::httpError(status, collected);
            }
            if (atEnd) break;
            co_await ReplyActivity(reply.get());
        }
        throw LLMClientError::httpError(status, collected);
    }

    completion::StreamState state;
    for (;;) {
        const bool atEnd = reply->isFinished();
        reader.append(reply->readAll());
        while (const auto line = nextLine(atEnd)) {
            state.take(*line, onDelta);
            if (state.done) break;
        }
        if (state.done) break;
        if (atEnd) {
            if (reply->error() != QNetworkReply::NoError)
                throw transportError(reply->error(), reply->errorString());
            break;
        }
        co_await ReplyActivity(reply.get());
    }
    if (state.answer.isEmpty()) throw LLMClientError::emptyResponse();
    answered = state.done;
    LLMStreamResult result{state.answer, std::nullopt};
    if (state.sawUsage) result.usage = state.merged;
    co_return result;
}

bool endsEntry(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const LLMClientError& error) {
        return error.kind() == LLMClientError::Kind::httpError && error.statusCode() == 401;
    } catch (const LLMNetworkError& error) {
        return error.code() == LLMNetworkError::Code::cannotConnectToHost ||
               error.code() == LLMNetworkError::Code::networkConnectionLost;
    } catch (...) {
        return false;
    }
}

bool retryable(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return LLMClientError::isRetryable(error);
    } catch (...) {
        return false;
    }
}

}  // namespace

// ---- errors

LLMClientError::LLMClientError(Kind kind, int statusCode, QString text)
    : m_kind(kind),
      m_statusCode(statusCode),
      m_text(std::move(text)),
      m_what(errorDescription().toStdString()) {}

LLMClientError LLMClientError::httpError(int statusCode, QString body) {
    return LLMClientError(Kind::httpError, statusCode, std::move(body));
}
LLMClientError LLMClientError::parseError(QString detail) {
    return LLMClientError(Kind::parseError, 0, std::move(detail));
}
LLMClientError LLMClientError::missingSession() {
    return LLMClientError(Kind::missingSession, 0, {});
}
LLMClientError LLMClientError::invalidURL() {
    return LLMClientError(Kind::invalidURL, 0, {});
}
LLMClientError LLMClientError::emptyResponse() {
    return LLMClientError(Kind::emptyResponse, 0, {});
}

QString LLMClientError::errorDescription() const {
    switch (m_kind) {
        case Kind::httpError:
            return friendlyHTTPMessage(m_statusCode, m_text);
        case Kind::parseError:
            return QStringLiteral("Couldn't parse API response: ") + m_text;
        case Kind::missingSession:
            return QStringLiteral("Couldn't reach Orvanta. Try Check again in a moment.");
        case Kind::invalidURL:
            return QStringLiteral("Invalid API URL.");
        case Kind::emptyResponse:
            return QStringLiteral("The model returned an empty response.");
    }
    return {};
}

QString LLMClientError::friendlyHTTPMessage(int code, const QString& body) {
    const QString detail = common::characterPrefix(common::trimmed(body), 180);
    if (code == 401) {
        if (detail.contains(QLatin1String("Hosted AI"), Qt::CaseInsensitive) ||
            detail.contains(QLatin1String("provider_error"), Qt::CaseInsensitive)) {
            return QStringLiteral("Hosted AI is unavailable. Check the server AI configuration.");
        }
        return QStringLiteral("Couldn't reach Orvanta. Try Check again in a moment.");
    }
    if (code == 403 && detail.contains(QLatin1String("ai_consent_required"), Qt::CaseInsensitive)) {
        return QStringLiteral(
            "AI processing permission is required. Open Orvanta, review the AI processing notice, then try "
            "again.");
    }
    if (code == 429) return QStringLiteral("Too many requests. Wait a moment and try again.");
    if (code == 500 || code == 502 || code == 503 || code == 504) {
        return QStringLiteral("Hosted AI is temporarily unavailable. Try again in a moment.");
    }
    if (!detail.isEmpty()) return QStringLiteral("API error %1: %2").arg(code).arg(detail);
    return QStringLiteral("API error %1.").arg(code);
}

bool LLMClientError::isRetryable(const std::exception& error) {
    if (const auto* clientError = dynamic_cast<const LLMClientError*>(&error)) {
        if (clientError->kind() != Kind::httpError) return false;
        const int code = clientError->statusCode();
        return code == 429 || code == 500 || code == 502 || code == 503 || code == 504;
    }
    if (const auto* networkError = dynamic_cast<const LLMNetworkError*>(&error)) {
        return networkError->code() != LLMNetworkError::Code::other;
    }
    return false;
}

LLMNetworkError::LLMNetworkError(Code code, QString description)
    : m_code(code), m_description(std::move(description)), m_what(m_description.toStdString()) {}

// ---- the client

QCoro::Task<LLMStreamResult> LLMClient::streamTip(QString documentText, QString sessionToken,
                                                  DeltaHandler onDelta) const {
    std::vector<Message> messages{{ChatTurn::rawValue(ChatTurn::Role::user), tipUserMessage(documentText)}};
    return streamHosted(*this, withPromptContext(systemPrompt()), std::move(messages),
                        std::move(sessionToken), 500, std::move(onDelta));
}

QCoro::Task<LLMStreamResult> LLMClient::streamChat(std::vector<ChatTurn> turns, QString documentText,
                                                   QString latestTip, QString sessionToken,
                                                   DeltaHandler onDelta) const {
    std::vector<Message> messages;
    messages.reserve(turns.size());
    for (const ChatTurn& turn : turns) messages.emplace_back(ChatTurn::rawValue(turn.role), turn.content);
    return streamHosted(*this, chatSystemPrompt(documentText, latestTip), std::move(messages),
                        std::move(sessionToken), 512, std::move(onDelta));
}

std::optional<QString> LLMClient::extractAnthropicText(const QJsonObject& event) {
    return completion::textOf(event);
}

std::optional<LLMTokenUsage> LLMClient::extractAnthropicUsage(const QJsonObject& event) {
    return completion::usageOf(event);
}

QNetworkAccessManager& LLMClient::network() {
    return ::network();
}

void LLMClient::warmConnection() {
    const QUrl url(ServiceBaseURL::resolved(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.scheme().toLower() != QLatin1String("https")) return;
    // The manager keeps the connection and hands it to the next request to this host; when one
    // is open and idle already, nothing new is opened.
    // Offering HTTP/1.1 alone, as the tips' requests do: a connection that offered HTTP/2 would
    // not serve them.
    QSslConfiguration http1 = QSslConfiguration::defaultConfiguration();
    http1.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
    ::network().connectToHostEncrypted(url.host(), quint16(url.port(443)), http1);
}

QCoro::Task<LLMStreamResult> LLMClient::streamHosted(LLMClient client, QString system,
                                                     std::vector<Message> messages, QString sessionToken,
                                                     int maxTokens, DeltaHandler onDelta) {
    if (sessionToken.isEmpty()) throw LLMClientError::missingSession();
    // A token that could split the header is no session at all.
    const service::ServiceRequest session(sessionToken);
    if (!session.hasSession()) throw LLMClientError::missingSession();

    QJsonArray messageArray;
    for (const auto& [role, content] : messages) {
        messageArray.append(
            QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}});
    }
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("system"), system},
                                                      {QStringLiteral("messages"), messageArray},
                                                      {QStringLiteral("maxTokens"), maxTokens}})
                                .toJson(QJsonDocument::Compact);

    const std::vector<QUrl> endpoints{service::ServiceRequest::below(QLatin1String(completePath))};
    std::exception_ptr lastError = std::make_exception_ptr(LLMClientError::emptyResponse());
    for (const QUrl& url : endpoints) {
        if (!url.isValid() || url.isRelative() || url.host().isEmpty()) continue;

        QNetworkRequest request = session.to(url);
        request.setTransferTimeout(client.transferTimeoutMs);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Only the two headers: no cookies of earlier answers ride along.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request = service::RestNetwork::overHttp1(std::move(request));

        for (int attempt = 1;; ++attempt) {
            std::exception_ptr failure;
            try {
                co_return co_await consumeSSE(request, body, onDelta, client.onRequestSent);
            } catch (...) {
                failure = std::current_exception();
            }
            if (endsEntry(failure)) {
                lastError = failure;
                break;
            }
            if (!retryable(failure) || attempt > 2) std::rethrow_exception(failure);
            const std::chrono::milliseconds wait(400 * attempt);
            if (client.sleeper) {
                co_await client.sleeper(wait);
            } else {
                co_await QCoro::sleepFor(wait);
            }
        }
    }
    std::rethrow_exception(lastError);
}
