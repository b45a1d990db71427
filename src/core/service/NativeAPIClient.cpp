/*
 * Makes the app's calls to the service: each builds a URL and, where needed, a JSON or multipart
 * body, sends it, and decodes the answer if the caller needs one. Ordinary calls go through
 * request() and the homework file through upload(); both take their headers from
 * authorizedRequest(), return the body of a 2xx answer and throw NativeAPIClientError for any
 * other status. pollDeviceSync() and signOut() build their own requests because they carry
 * different credentials. The session token, time zone and base URL are looked up during each call
 * that needs them, not stored here.
 */
#include "service/NativeAPIClient.h"

#include "appcore/KeyStore.h"
#include "common/Clock.h"
#include "common/HeaderValue.h"
#include "common/JsonReader.h"
#include "common/LogCategories.h"
#include "common/QueryEncoding.h"
#include "common/StandardJson.h"
#include "common/Text.h"
#include "service/MultipartForm.h"
#include "service/RestNetwork.h"
#include "service/ServiceRequest.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUuid>

using service::HttpAnswer;
using service::RestNetwork;
using service::ServiceRequest;

namespace {

using common::key;

// Read at each call: the user may move between time zones while the app runs.
QString currentTimeZone() {
    return common::Clock::timeZoneId();
}

// Sent whatever the system language is: a user with a German desktop still asks for "en".
const QString fixedLocale = QStringLiteral("en");

QByteArray serialized(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Works for a type with a static decode() that takes a JsonReader. A body that does not fit
// throws, so a call can fail even after a 2xx status.
template <class T>
T decodeAnswer(const QByteArray& body) {
    return T::decode(common::JsonReader::fromDocument(body));
}

bool isSuccess(int status) {
    // Both ends are included; a redirect status that gets this far counts as a failure.
    return status >= 200 && status <= 299;
}

// The account is read by hand: only "user" with a string "email" is required.
NativeAccount accountFrom(const QByteArray& body) {
    QString problem;
    // The empty document is only a placeholder: when parsing failed, the check of `problem` throws
    // before it is used.
    const QJsonDocument document = common::parseStandardJson(body, &problem).value_or(QJsonDocument());
    if (!problem.isEmpty())
        throw common::JsonDecodeError({}, QStringLiteral("not valid JSON (%1)").arg(problem));
    // A top-level array, or an object without "user", gives a value that is not an object. It
    // therefore ends in the same readable error as a missing email.
    const QJsonValue user = document.isObject() ? document.object().value(key("user")) : QJsonValue();
    const QJsonObject fields = user.toObject();
    const QJsonValue email = fields.value(key("email"));
    if (!user.isObject() || !email.isString()) {
        throw NativeAPIClientError::server(QStringLiteral("Couldn't read your account."));
    }
    // Lenient on purpose of the rule above: a number or null under "username" counts as absent and
    // does not fail the account. The id has no optional in this result, so a missing one becomes
    // an empty string.
    const auto text = [&fields](const QString& name) -> std::optional<QString> {
        const QJsonValue value = fields.value(name);
        if (!value.isString()) return std::nullopt;
        return value.toString();
    };
    return {text(key("id")).value_or(QString()), email.toString(), text(key("username")),
            text(key("avatarB64"))};
}

}  // namespace

// Request core

QUrl NativeAPIClient::resolvedURL(const QString& path) {
    // A path with a leading slash replaces the base URL's own path. With a base path of /app,
    // "/api/native/me" resolves to /api/native/me, while appendedURL() would keep /app in front.
    return RestNetwork::baseURL().resolved(QUrl(path));
}

QUrl NativeAPIClient::appendedURL(const QString& path,
                                  const std::vector<std::pair<QString, QString>>& queryItems) {
    QUrl url = RestNetwork::baseURL();
    // Read in encoded form because setPath() gets it back in strict mode, so escapes in the base
    // path survive the round trip.
    QString basePath = url.path(QUrl::FullyEncoded);
    // Exactly one slash joins the two parts, so callers pass `path` without a leading one: base
    // path /app and "api/sync/status" give /app/api/sync/status.
    if (!basePath.endsWith(QLatin1Char('/'))) basePath += QLatin1Char('/');
    url.setPath(basePath + path, QUrl::StrictMode);
    common::QueryEncoding::setQuery(url, queryItems);
    return url;
}

QNetworkRequest NativeAPIClient::authorizedRequest(const QUrl& url, const QByteArray& method,
                                                   bool requiresSession) {
    // Checked first, so a malformed address is reported as such even when nobody is signed in.
    if (!url.isValid() || url.isRelative()) throw NativeAPIClientError::invalidURL();
    const ServiceRequest session(KeyStore::loadSessionToken());
    // `requiresSession` decides only whether a missing session is an error; the request is built
    // from the same session object either way.
    if (requiresSession && !session.hasSession()) throw NativeAPIClientError::missingSession();
    QNetworkRequest request = session.to(url);
    // Every method except GET names the service's own origin, as a browser would when posting from
    // one of the service's pages.
    if (method != "GET") request.setRawHeader("Origin", RestNetwork::origin(RestNetwork::baseURL()));
    return request;
}

// The arguments are taken by value because the coroutine outlives the call expression: a reference
// to a caller's temporary could dangle while the answer is awaited. Errors thrown here reach the
// caller when it awaits the task.
QCoro::Task<QByteArray> NativeAPIClient::request(QUrl url, QByteArray method, std::optional<QByteArray> body,
                                                 bool requiresSession, Headers additionalHeaders) {
    QNetworkRequest request = authorizedRequest(url, method, requiresSession);
    // All values are checked before the first is set, so one unusable value ends the call with
    // nothing sent.
    for (const auto& entry : additionalHeaders) {
        // The sync token comes from an earlier answer of the service.
        if (!common::isSafeHeaderValue(entry.second))
            throw NativeAPIClientError::server(QStringLiteral("Orvanta returned an unreadable response."));
    }
    // No body differs from an empty one: the GET and DELETE calls pass nullopt and so announce no
    // content type.
    if (body) request.setRawHeader("Content-Type", "application/json");
    for (const auto& [name, value] : additionalHeaders) request.setRawHeader(name, value);

    const HttpAnswer answer = co_await RestNetwork::send(request, method, body);
    if (isSuccess(answer.status)) co_return answer.body;
    // The body of a failed answer is used only for the message and is never decoded as the
    // expected model.
    throw NativeAPIClientError::server(RestNetwork::failureMessage(answer.status, answer.body, true));
}

QCoro::Task<QByteArray> NativeAPIClient::upload(QUrl url, service::MultipartForm form) {
    QNetworkRequest request = authorizedRequest(url, "POST", true);
    request.setRawHeader("Content-Type", form.contentType());
    // send() gets a bare pointer, so this frame has to own the device, and with it the open file,
    // until the await is over.
    const std::unique_ptr<QIODevice> body = form.finish();
    const HttpAnswer answer = co_await RestNetwork::send(request, "POST", body.get());
    if (isSuccess(answer.status)) co_return answer.body;
    throw NativeAPIClientError::server(RestNetwork::failureMessage(answer.status, answer.body, true));
}

service::MultipartForm NativeAPIClient::homeworkForm(const QString& missionDecisionId,
                                                     const std::optional<QString>& contextId,
                                                     const QUrl& fileURL) {
    // For an address that is not a local file the name is empty here; appendFile() then throws
    // before the form is returned.
    const QString fileName = QFileInfo(fileURL.toLocalFile()).fileName();
    service::MultipartForm form(QStringLiteral("orvanta-"));
    form.appendField(key("missionDecisionId"), missionDecisionId);
    // Without a context the field is left out, not sent empty. Both ids stand before the file, so
    // a reader of the stream knows them when the file begins.
    if (contextId) form.appendField(key("contextId"), *contextId);
    // Opens the file now: nothing is sent when it cannot be read.
    form.appendFile(key("file"), fileName, mimeType(fileName), fileURL);
    return form;
}

QString NativeAPIClient::mimeType(const QString& fileName) {
    // Only the part after the last dot counts, in lower case: "essay.final.PDF" is looked up as
    // "pdf". The content is not examined, and a name with no suffix or an unlisted one gets the
    // general binary type.
    const QString extension = QFileInfo(fileName).suffix().toLower();
    static const std::map<QString, QString> types{
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
    };
    const auto it = types.find(extension);
    return it == types.end() ? QStringLiteral("application/octet-stream") : it->second;
}

// Today, missions and work contexts

QCoro::Task<NativeTodayResponse> NativeAPIClient::today() {
    // No leading slash, since appendedURL() supplies it.
    const QUrl url = appendedURL(QStringLiteral("api/native/bootstrap/today"),
                                 {{key("timeZone"), currentTimeZone()}, {key("locale"), fixedLocale}});
    const QByteArray body = co_await request(url, "GET", std::nullopt, true);
    co_return decodeAnswer<NativeTodayResponse>(body);
}

QCoro::Task<std::optional<NativeTodayResponse>> NativeAPIClient::todayIfSignedIn() {
    try {
        co_return co_await today();
    } catch (const NativeAPIClientError& error) {
        // Only the missing session becomes an empty result. Network, service and decoding errors
        // go on to the caller, so nullopt reliably means "not signed in" and never "could not
        // load".
        if (error.kind() != NativeAPIClientError::Kind::missingSession) throw;
    }
    co_return std::nullopt;
}

QCoro::Task<NativeTodayModel> NativeAPIClient::selectMission(QString taskId) {
    // The zone and locale go along as in today(), but the answer is a bare NativeTodayModel, not
    // the NativeTodayResponse that today() decodes.
    const QJsonObject payload{
        {key("taskId"), taskId}, {key("timeZone"), currentTimeZone()}, {key("locale"), fixedLocale}};
    const QByteArray body = co_await request(resolvedURL(QStringLiteral("/api/retention/mission/select")),
                                             "POST", serialized(payload), true);
    co_return decodeAnswer<NativeTodayModel>(body);
}

QCoro::Task<NativeTodayModel> NativeAPIClient::swapMission(QString taskId, QString reason) {
    // The reason is sent as given, so an empty one arrives as an empty string, not as a missing
    // key.
    const QJsonObject payload{{key("taskId"), taskId},
                              {key("reason"), reason},
                              {key("timeZone"), currentTimeZone()},
                              {key("locale"), fixedLocale}};
    const QByteArray body = co_await request(resolvedURL(QStringLiteral("/api/retention/mission/swap")),
                                             "POST", serialized(payload), true);
    co_return decodeAnswer<NativeTodayModel>(body);
}

QCoro::Task<NativeTodayModel> NativeAPIClient::correctMission(QString taskId, QString note) {
    // Differs from swapMission() in the endpoint and in carrying "note" where that one carries
    // "reason"; keep the two keys apart when changing either.
    const QJsonObject payload{{key("taskId"), taskId},
                              {key("note"), note},
                              {key("timeZone"), currentTimeZone()},
                              {key("locale"), fixedLocale}};
    const QByteArray body = co_await request(resolvedURL(QStringLiteral("/api/retention/mission/correct")),
                                             "POST", serialized(payload), true);
    co_return decodeAnswer<NativeTodayModel>(body);
}

QCoro::Task<NativeWorkContext> NativeAPIClient::startWorkContext(NativeMission mission) {
    // The mission's launch path fills both "resumeUrl" and "lastRoute", so a new context resumes
    // where the mission starts.
    QJsonObject payload{{key("missionDecisionId"), mission.missionDecisionId},
                        {key("taskId"), mission.taskId},
                        {key("subject"), mission.subject},
                        {key("subjectLabel"), mission.subjectLabel},
                        {key("workType"), mission.workType},
                        {key("title"), mission.title},
                        {key("action"), mission.action},
                        {key("estMinutes"), mission.estMinutes},
                        {key("sourceSurface"), QStringLiteral("mac_today")},
                        {key("resumeUrl"), mission.launch.path},
                        {key("lastRoute"), mission.launch.path}};
    // The criterion and its target belong together: a mission without them sends neither key, not
    // nulls.
    if (mission.criterionTarget) {
        payload.insert(key("criterion"), mission.criterionTarget->criterion);
        payload.insert(key("target"), QJsonObject{{key("before"), mission.criterionTarget->before},
                                                  {key("after"), mission.criterionTarget->after}});
    }
    const QByteArray body = co_await request(resolvedURL(QStringLiteral("/api/native/work-context")), "POST",
                                             serialized(payload), true);
    co_return decodeAnswer<NativeWorkContextResponse>(body).context;
}

QCoro::Task<std::optional<NativeWorkContext>> NativeAPIClient::workContext(QString id) {
    const QUrl url = appendedURL(QStringLiteral("api/native/work-context"), {{key("id"), id}});
    const QByteArray body = co_await request(url, "GET", std::nullopt, true);
    // A 2xx answer may hold no context, which gives an empty result; an error status still throws
    // from request().
    co_return decodeAnswer<NativeOptionalWorkContextResponse>(body).context;
}

QCoro::Task<void> NativeAPIClient::advanceMissionExecution(NativeMission mission) {
    const qint64 index = mission.execution.currentStepIndex;
    // Guards the subscript below and also ends a finished mission quietly: with 3 steps, indexes 0
    // to 2 are sent, while 3 returns without a request or an error.
    if (index < 0 || index >= static_cast<qint64>(mission.execution.steps.size())) co_return;
    // Index and step id together say which step the caller believes is current, which lets the
    // service recognise a repeated or outdated request.
    const QJsonObject payload{{key("missionDecisionId"), mission.missionDecisionId},
                              {key("expectedStepIndex"), index},
                              {key("stepId"), mission.execution.steps[static_cast<size_t>(index)].id}};
    // The answer is dropped and `mission` is a copy, so the caller's mission keeps its old step
    // index until it is loaded again.
    co_await request(resolvedURL(QStringLiteral("/api/retention/mission/execution")), "POST",
                     serialized(payload), true);
}

QCoro::Task<std::optional<NativeCompletionCeremony>> NativeAPIClient::latestCompletion() {
    const QByteArray body = co_await request(resolvedURL(QStringLiteral("/api/retention/completion/latest")),
                                             "GET", std::nullopt, true);
    co_return decodeAnswer<NativeLatestCompletionResponse>(body).ceremony;
}

QCoro::Task<NativeMissionHomeworkUploadResponse> NativeAPIClient::uploadMissionHomework(
    QString missionDecisionId, std::optional<QString> contextId, QUrl fileURL) {
    // A file that cannot be opened throws here, before any request. After the move, upload() owns
    // the form and its open file.
    service::MultipartForm form = homeworkForm(missionDecisionId, contextId, fileURL);
    const QByteArray body =
        co_await upload(resolvedURL(QStringLiteral("/api/native/mission/homework-upload")), std::move(form));
    co_return decodeAnswer<NativeMissionHomeworkUploadResponse>(body);
}

QCoro::Task<NativeMissionCompletionResponse> NativeAPIClient::completeMission(NativeTodoContext context) {
    QJsonObject payload{{key("missionDecisionId"), context.missionDecisionId},
                        {key("mode"), QStringLiteral("manual")}};
    // The two absences are marked differently: an empty string for the task, an empty optional for
    // the context. In both cases the key is omitted.
    if (!context.taskId.isEmpty()) payload.insert(key("taskId"), context.taskId);
    if (context.contextId) payload.insert(key("contextId"), *context.contextId);
    const QByteArray body = co_await request(resolvedURL(QStringLiteral("/api/native/mission/complete")),
                                             "POST", serialized(payload), true);
    co_return decodeAnswer<NativeMissionCompletionResponse>(body);
}

// Account, profile, preferences and reminders

QCoro::Task<NativeAccount> NativeAPIClient::account() {
    const QByteArray body =
        co_await request(resolvedURL(QStringLiteral("/api/native/me")), "GET", std::nullopt, true);
    // Read by accountFrom() and not decodeAnswer(), so an answer without a usable user gives a
    // message fit to show.
    co_return accountFrom(body);
}

QCoro::Task<NativeProfileWorkspace> NativeAPIClient::profileWorkspace() {
    const QByteArray body = co_await request(resolvedURL(QStringLiteral("/api/native/profile-workspace")),
                                             "GET", std::nullopt, true);
    co_return decodeAnswer<NativeProfileWorkspace>(body);
}

QCoro::Task<NativeDispatchSnapshot> NativeAPIClient::dispatchSnapshot() {
    // The same endpoint that ToolsInboxAPI::fetch() reads into its own types, here with the time
    // zone in the query. A change in the answer's format concerns both decoders.
    const QUrl url =
        appendedURL(QStringLiteral("api/native/dispatch"), {{key("timeZone"), currentTimeZone()}});
    const QByteArray body = co_await request(url, "GET", std::nullopt, true);
    co_return decodeAnswer<NativeDispatchSnapshot>(body);
}

QCoro::Task<NativeWorkDays> NativeAPIClient::workDays() {
    const QByteArray body =
        co_await request(resolvedURL(QStringLiteral("/api/native/work-days")), "GET", std::nullopt, true);
    co_return decodeAnswer<NativeWorkDays>(body);
}

QCoro::Task<NativeUsernameAvailability> NativeAPIClient::usernameAvailability(QString username) {
    // A name that is free now can be taken by someone else before claimUsername() runs, so that
    // call needs its own error handling.
    const QUrl url = appendedURL(QStringLiteral("api/native/username/availability"), {{key("u"), username}});
    const QByteArray body = co_await request(url, "GET", std::nullopt, true);
    co_return decodeAnswer<NativeUsernameAvailability>(body);
}

QCoro::Task<void> NativeAPIClient::claimUsername(QString username) {
    const QJsonObject payload{{key("username"), username}};
    // Nothing is returned: finishing without an exception is the sign of success.
    co_await request(resolvedURL(QStringLiteral("/api/native/username")), "POST", serialized(payload), true);
}

QCoro::Task<void> NativeAPIClient::saveAvatar(QString avatarB64) {
    // The avatar travels as text inside the JSON and is therefore in memory as a whole, unlike a
    // homework file, which is streamed.
    const QJsonObject payload{{key("avatarB64"), avatarB64}};
    co_await request(resolvedURL(QStringLiteral("/api/native/onboarding/avatar")), "POST",
                     serialized(payload), true);
}

QCoro::Task<NativeRemindersResponse> NativeAPIClient::reminders() {
    const QByteArray body =
        co_await request(resolvedURL(QStringLiteral("/api/native/reminders")), "GET", std::nullopt, true);
    co_return decodeAnswer<NativeRemindersResponse>(body);
}

QCoro::Task<void> NativeAPIClient::createReminder(QString title, QString subject, QString importance,
                                                  QString dueDate, QDateTime remindAt,
                                                  QString clientRequestId) {
    // The id lets a repeated request be recognised. A caller that retries must pass the id of its
    // first attempt, because each empty one is replaced by a new UUID and then looks like a
    // separate reminder.
    if (clientRequestId.isEmpty()) clientRequestId = newClientRequestId();
    const QJsonObject payload{
        {key("title"), title},
        {key("subject"), subject},
        {key("importance"), importance},
        {key("dueDate"), dueDate},
        // Internet date-time in UTC, whole seconds: 2025-03-01T17:30:00Z.
        {key("remindAt"), remindAt.toUTC().toString(Qt::ISODate)},
        {key("clientRequestId"), clientRequestId}};
    co_await request(resolvedURL(QStringLiteral("/api/native/reminders")), "POST", serialized(payload), true);
}

QString NativeAPIClient::newClientRequestId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QCoro::Task<NativeMissionPreferencesResponse> NativeAPIClient::missionPreferences() {
    const QByteArray body = co_await request(resolvedURL(QStringLiteral("/api/native/mission-preferences")),
                                             "GET", std::nullopt, true);
    co_return decodeAnswer<NativeMissionPreferencesResponse>(body);
}

QCoro::Task<void> NativeAPIClient::saveMissionPreferences(NativeMissionPreferences preferences) {
    // The one body written by the model's own encoder.
    const QJsonObject payload{{key("preferences"), preferences.toJson()}};
    co_await request(resolvedURL(QStringLiteral("/api/native/mission-preferences")), "PUT",
                     serialized(payload), true);
}

QCoro::Task<std::vector<QString>> NativeAPIClient::saveSubjects(std::vector<QString> subjects) {
    // An empty selection is sent as an empty array. The returned list is the service's own and may
    // differ from the one sent, so callers should go on with the result.
    QJsonArray list;
    for (const QString& subject : subjects) list.append(subject);
    const QJsonObject payload{{key("subjects"), list}};
    const QByteArray body = co_await request(resolvedURL(QStringLiteral("/api/native/subjects")), "PUT",
                                             serialized(payload), true);
    co_return decodeAnswer<NativeSubjectCatalogResponse>(body).subjects;
}

QCoro::Task<NativeWorkPreferences> NativeAPIClient::workPreferences() {
    const QByteArray body = co_await request(resolvedURL(QStringLiteral("/api/accessibility/preferences")),
                                             "GET", std::nullopt, true);
    co_return decodeAnswer<NativeWorkPreferencesResponse>(body).preferences;
}

QCoro::Task<NativeWorkPreferences> NativeAPIClient::updateWorkPreferences(
    std::map<QString, QString> changes) {
    // Only the changed names are in the body, unlike saveMissionPreferences(), which sends its
    // whole object. The answer holds the complete preferences, so no second load is needed.
    QJsonObject payload;
    for (const auto& [name, value] : changes) payload.insert(name, value);
    const QByteArray body = co_await request(resolvedURL(QStringLiteral("/api/accessibility/preferences")),
                                             "PATCH", serialized(payload), true);
    co_return decodeAnswer<NativeWorkPreferencesResponse>(body).preferences;
}

QCoro::Task<NativeWorkPreferences> NativeAPIClient::resetWorkPreferences() {
    // The DELETE carries no body, and its answer brings the preferences that apply after the
    // reset.
    const QByteArray body = co_await request(resolvedURL(QStringLiteral("/api/accessibility/preferences")),
                                             "DELETE", std::nullopt, true);
    co_return decodeAnswer<NativeWorkPreferencesResponse>(body).preferences;
}

// Phone sign-in, sign-out and account deletion

QCoro::Task<NativeSyncStarted> NativeAPIClient::startDeviceSync() {
    // Values on the wire keep the service's names for this kind of device.
    const QJsonObject payload{{key("device"), QJsonObject{{key("platform"), QStringLiteral("mac")},
                                                          {key("label"), QStringLiteral("Mac")}}}};
    // No session is required, since a device that is signing in has none yet. The answer's request
    // id and token are what decideDeviceSync() and pollDeviceSync() send afterwards.
    const QByteArray body =
        co_await request(resolvedURL(QStringLiteral("/api/sync/start")), "POST", serialized(payload), false);
    co_return decodeAnswer<NativeSyncStarted>(body);
}

QCoro::Task<NativeSyncStatus> NativeAPIClient::decideDeviceSync(NativeSyncStarted started, bool approve) {
    // A refusal is a request too, with "approve" false. Unlike polling, deciding needs a signed-in
    // session as well as the sync token.
    const QJsonObject payload{{key("requestId"), started.requestId}, {key("approve"), approve}};
    Headers headers;
    headers.emplace_back(QByteArrayLiteral("x-sync-token"), started.token.toUtf8());
    const QByteArray body = co_await request(resolvedURL(QStringLiteral("/api/sync/decide")), "POST",
                                             serialized(payload), true, std::move(headers));
    co_return decodeAnswer<NativeSyncStatus>(body);
}

QCoro::Task<NativeSyncStatus> NativeAPIClient::pollDeviceSync(NativeSyncStarted started) {
    // Asks once; repeating the question and giving up are left to the caller.
    const QUrl url = appendedURL(QStringLiteral("api/sync/status"), {{key("requestId"), started.requestId}});
    // This call bypasses authorizedRequest(), so it has to check the address itself.
    if (!url.isValid() || url.isRelative()) throw NativeAPIClientError::invalidURL();

    // The sync token is the only credential: no session, no Origin, no cache.
    const std::optional<QByteArray> syncToken = common::headerValue("", started.token);
    if (!syncToken)
        throw NativeAPIClientError::server(QStringLiteral("Orvanta returned an unreadable response."));
    QNetworkRequest request = RestNetwork::makeRequest(url);
    request.setRawHeader("x-sync-token", *syncToken);
    // A stored answer could go on reporting an earlier state after the sign-in was decided. The
    // second attribute keeps this answer, which may bring a session cookie, out of the cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    const HttpAnswer answer = co_await RestNetwork::send(request, "GET", std::nullopt);

    // Decoded before the status is checked, the reverse of request(), because the error text of a
    // failed answer is a field of the same type.
    NativeSyncStatus status = decodeAnswer<NativeSyncStatus>(answer.body);
    if (!isSuccess(answer.status)) {
        throw NativeAPIClientError::server(
            status.error.value_or(QStringLiteral("Couldn't check device sync.")));
    }
    if (status.status == QLatin1String("signed_in")) {
        // The session comes only from this answer's own cookie, never from the body.
        status.sessionToken.reset();
        for (const QNetworkCookie& cookie : answer.cookies) {
            // The first cookie of this name wins. Without one the token stays empty although the
            // status says "signed_in", so callers must check the token as well.
            if (cookie.name() == "ov_session") {
                status.sessionToken = QString::fromUtf8(cookie.value());
                break;
            }
        }
    }
    co_return status;
}

QCoro::Task<void> NativeAPIClient::deleteAccount() {
    // Acts on the service only: the session token stored on this computer is not touched here.
    co_await request(resolvedURL(QStringLiteral("/api/native/account/delete")), "DELETE", std::nullopt, true);
}

QCoro::Task<void> NativeAPIClient::signOut(std::optional<QString> fallbackToken) {
    std::optional<QString> token = KeyStore::sessionToken();
    // The stored token has priority. The fallback serves a caller whose store is already empty,
    // and counts only if KeyStore accepts its form.
    if (!token && fallbackToken && KeyStore::isAcceptableToken(*fallbackToken)) token = fallbackToken;
    // With no token there is no web session to name. This and the following early exits are
    // silent, because a failed sign-out call must not hold up the local one.
    if (!token) co_return;
    const std::optional<QByteArray> cookie = common::headerValue("ov_session=", *token);
    if (!cookie) co_return;
    const QUrl url = resolvedURL(QStringLiteral("/api/auth/logout"));
    if (!url.isValid() || url.isRelative()) co_return;

    // The service ends the web session named by the cookie; "Authorization" is not sent.
    QNetworkRequest request = RestNetwork::makeRequest(url);
    request.setRawHeader("Cookie", *cookie);
    request.setRawHeader("Origin", RestNetwork::origin(RestNetwork::baseURL()));
    // Built without authorizedRequest(), which would throw for a missing session. The answer's
    // status is ignored too, so a refusal by the service passes unnoticed and only an exception is
    // logged.
    try {
        (void)co_await RestNetwork::send(request, "POST", std::nullopt);
    } catch (...) {
        // Whatever happened, the caller signs out locally.
        qCInfo(common::lcService) << "the service could not end the web session at sign-out";
    }
}
