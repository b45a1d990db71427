/*
 * Fetches and changes dashboard data over the service's REST endpoints. Every endpoint method goes
 * through request(), which loads the session token, builds the URL, sends the call and turns a
 * non-2xx status into an HTTPError; the method then decodes the returned body into its wire model.
 * No state is kept between calls. progressBootstrap() is the one method that combines several
 * others.
 */
#include "dashboard/DashboardAPI.h"

#include "appcore/KeyStore.h"
#include "common/Clock.h"
#include "common/JsonReader.h"
#include "common/LogCategories.h"
#include "common/QueryEncoding.h"
#include "service/NativeAPIClientError.h"
#include "service/RestNetwork.h"
#include "service/ServiceRequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

using service::RestNetwork;

namespace {

// T supplies a static decode() that takes a JsonReader. What parsing or decoding throws goes to
// the caller as it is.
template <class T>
T decodeBody(const QByteArray& body) {
    return T::decode(common::JsonReader::fromDocument(body));
}

QByteArray compactJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Built outside the coroutines: g++ 12 cannot compile a braced list inside a co_await.
DashboardAPI::QueryItems timeZoneQuery() {
    return {{QStringLiteral("timeZone"), common::Clock::timeZoneId()}};
}

// Unwraps the object around the event list, so that planCalendar() can use decodeBody() as the
// other calls do.
struct PlanCalendarReply {
    std::vector<DashboardPlanEvent> events;
    static PlanCalendarReply decode(const common::JsonReader& json) {
        return {json.list<DashboardPlanEvent>(QStringLiteral("events"))};
    }
};

}  // namespace

// m_what is made from m_message, not from the parameter, which has been moved from by then.
// Members are initialised in the order they are declared, so m_message must stay declared before
// m_what.
DashboardAPI::HTTPError::HTTPError(int status, QString message)
    : m_status(status), m_message(std::move(message)), m_what(m_message.toStdString()) {}

QUrl DashboardAPI::baseURL() {
    return RestNetwork::baseURL();
}

QString DashboardAPI::newIdempotencyKey() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The parameters are taken by value because the coroutine outlives the call expression: a
// reference to a temporary path or body could dangle once it suspends.
QCoro::Task<QByteArray> DashboardAPI::request(QString path, QByteArray method, std::optional<QByteArray> body,
                                              QueryItems query) {
    // A token with a line break in it would write headers of its own: no session to send.
    const service::ServiceRequest session(KeyStore::loadSessionToken());
    if (!session.hasSession()) throw NativeAPIClientError::missingSession();

    const QUrl base = baseURL();
    // The path goes below the base URL's own path, so a base with a prefix keeps it.
    QUrl url = service::ServiceRequest::below(base, path);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) throw NativeAPIClientError::invalidURL();
    if (!query.empty()) {
        common::QueryEncoding::setQuery(url, query);
    } else {
        url.setQuery(QString());  // a null query: no "?" at all
    }
    // Checked again because setting the query has changed the URL since the first test.
    if (!url.isValid()) throw NativeAPIClientError::invalidURL();

    QNetworkRequest request = session.to(url);
    if (body) request.setRawHeader("Content-Type", "application/json");
    // Sent with POST and PATCH here, and taken from the base URL rather than from the full request
    // URL.
    if (method != "GET") request.setRawHeader("Origin", RestNetwork::origin(base));

    const service::HttpAnswer answer = co_await RestNetwork::send(request, method, body);
    if (answer.status >= 200 && answer.status <= 299) co_return answer.body;
    throw HTTPError(answer.status, RestNetwork::failureMessage(answer.status, answer.body, false));
}

QCoro::Task<DashboardProgressBootstrap> DashboardAPI::progressBootstrap() {
    try {
        const QByteArray body = co_await request(QStringLiteral("/api/native/bootstrap/progress"), "GET",
                                                 std::nullopt, timeZoneQuery());
        // A 2xx answer that cannot be decoded does not lead to the separate endpoints: the decode
        // error is no HTTPError, so it passes the catch below and reaches the caller.
        co_return decodeBody<DashboardProgressBootstrap>(body);
    } catch (const HTTPError& error) {
        // Only a 404 goes on to the code after the handler. The fallback has to stand there
        // because C++ does not allow co_await inside a catch block.
        if (error.status() != 404) throw;
    }

    // The service predates the combined endpoint: ask the three parts, one after another.
    DashboardProgressBootstrap bootstrap;
    // Each part has its own try block, so one that fails leaves its field at the default and the
    // next is still asked for. The first failure is kept for the case where no part loads.
    std::exception_ptr firstFailure;
    bool anySucceeded = false;
    try {
        bootstrap.overview = co_await studentOverview();
        anySucceeded = true;
    } catch (...) {
        qCInfo(common::lcDashboard) << "the progress overview could not be loaded";
        if (!firstFailure) firstFailure = std::current_exception();
    }
    try {
        // The qualified name is needed: the local variable week already hides the method of that
        // name in its own initialiser.
        DashboardWeekResponse week = co_await DashboardAPI::week();
        bootstrap.week = DashboardWeekEnvelope{std::move(week.week), std::move(week.subjects)};
        anySucceeded = true;
    } catch (...) {
        qCInfo(common::lcDashboard) << "the progress week could not be loaded";
        if (!firstFailure) firstFailure = std::current_exception();
    }
    try {
        std::vector<DashboardSubjectProgress> subjects = co_await reviewProgress();
        bootstrap.reviewProgress = DashboardReviewEnvelope{std::move(subjects)};
        anySucceeded = true;
    } catch (...) {
        qCInfo(common::lcDashboard) << "the review progress could not be loaded";
        if (!firstFailure) firstFailure = std::current_exception();
    }
    // One loaded part is enough for an answer, and the failures of the others then show only in
    // the log. When none loaded, all three handlers have run, so firstFailure is set, as
    // rethrow_exception() requires; the caller sees the overview's error.
    if (!anySucceeded) std::rethrow_exception(firstFailure);
    co_return bootstrap;
}

QCoro::Task<DashboardStudentOverview> DashboardAPI::studentOverview() {
    const QByteArray body = co_await request(QStringLiteral("/api/dashboard/student-overview"), "GET");
    co_return decodeBody<DashboardStudentOverview>(body);
}

QCoro::Task<DashboardWeekResponse> DashboardAPI::week() {
    const QByteArray body =
        co_await request(QStringLiteral("/api/native/week"), "GET", std::nullopt, timeZoneQuery());
    co_return decodeBody<DashboardWeekResponse>(body);
}

QCoro::Task<std::vector<DashboardSubjectProgress>> DashboardAPI::reviewProgress() {
    const QByteArray body = co_await request(QStringLiteral("/api/native/review-progress"), "GET");
    co_return decodeBody<DashboardReviewEnvelope>(body).subjects;
}

QCoro::Task<DashboardWeek> DashboardAPI::addWeekGoal(QString title, QString subject,
                                                     std::optional<QString> idempotencyKey) {
    // A key made here is not handed back to the caller. One that wants to repeat the same goal
    // under the same key has to make it with newIdempotencyKey() first and pass it in each time.
    const QJsonObject payload{
        {QStringLiteral("title"), title},
        {QStringLiteral("subject"), subject},
        {QStringLiteral("timeZone"), common::Clock::timeZoneId()},
        {QStringLiteral("idempotencyKey"), idempotencyKey.value_or(newIdempotencyKey())},
    };
    const QByteArray body =
        co_await request(QStringLiteral("/api/native/week"), "POST", compactJson(payload));
    // Only the week is passed on; setWeekGoal() returns the whole mutation reply.
    co_return decodeBody<DashboardWeekMutation>(body).week;
}

QCoro::Task<DashboardWeekMutation> DashboardAPI::setWeekGoal(DashboardWeekGoal goal, bool done) {
    // Sends the wanted state, not a toggle, so repeating the call asks for the same result.
    const QJsonObject payload{
        {QStringLiteral("goalId"), goal.id},
        {QStringLiteral("done"), done},
        {QStringLiteral("title"), goal.title},
        {QStringLiteral("subject"), goal.subject},
        {QStringLiteral("timeZone"), common::Clock::timeZoneId()},
    };
    const QByteArray body =
        co_await request(QStringLiteral("/api/native/week"), "PATCH", compactJson(payload));
    co_return decodeBody<DashboardWeekMutation>(body);
}

QCoro::Task<std::vector<DashboardPlanEvent>> DashboardAPI::planCalendar() {
    const QByteArray body = co_await request(QStringLiteral("/api/native/plan-calendar"), "GET");
    co_return decodeBody<PlanCalendarReply>(body).events;
}
