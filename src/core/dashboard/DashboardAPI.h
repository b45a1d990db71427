#pragma once

#include "common/PageFacingError.h"
#include "dashboard/DashboardWireModels.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The REST client of the dashboard pages. Every call needs a session; failed HTTP answers
// come back as DashboardAPI::HTTPError with their status, so a caller can react to one status.
// Other failures: NativeAPIClientError (no session, bad URL, unreadable answer),
// service::TransportError and common::JsonDecodeError, passed on unchanged. Nothing is
// cached or retried, except that the progress bootstrap falls back on the separate
// endpoints when the service does not know it (404).
class DashboardAPI {
public:
    DashboardAPI() = delete;

    // Pages show its message.
    class HTTPError : public common::PageFacingError {
    public:
        HTTPError(int status, QString message);
        [[nodiscard]] int status() const { return m_status; }
        [[nodiscard]] const QString& message() const { return m_message; }
        [[nodiscard]] const QString& description() const { return m_message; }
        [[nodiscard]] QString pageText() const override { return m_message; }
        [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    private:
        int m_status;
        QString m_message;
        std::string m_what;
    };

    using QueryItems = std::vector<std::pair<QString, QString>>;

    // Read afresh on every use.
    [[nodiscard]] static QUrl baseURL();

    // Sends one request to `path` below the base URL and returns the body of a 2xx answer.
    [[nodiscard]] static QCoro::Task<QByteArray> request(QString path, QByteArray method,
                                                         std::optional<QByteArray> body = std::nullopt,
                                                         QueryItems query = {});

    [[nodiscard]] static QCoro::Task<DashboardProgressBootstrap> progressBootstrap();
    [[nodiscard]] static QCoro::Task<DashboardStudentOverview> studentOverview();
    [[nodiscard]] static QCoro::Task<DashboardWeekResponse> week();
    [[nodiscard]] static QCoro::Task<std::vector<DashboardSubjectProgress>> reviewProgress();
    // `idempotencyKey` lets the caller send the same key again when it retries one goal;
    // without one, a new key is made.
    [[nodiscard]] static QCoro::Task<DashboardWeek> addWeekGoal(
        QString title, QString subject, std::optional<QString> idempotencyKey = std::nullopt);
    [[nodiscard]] static QCoro::Task<DashboardWeekMutation> setWeekGoal(DashboardWeekGoal goal, bool done);
    [[nodiscard]] static QCoro::Task<std::vector<DashboardPlanEvent>> planCalendar();

    // A new key in the 36-character upper-case form.
    [[nodiscard]] static QString newIdempotencyKey();
};
