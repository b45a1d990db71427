#pragma once

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

class QNetworkReply;

// Tells the service this computer's Dispatch status ("online", "offline", "paired", …). One
// report is on its way at a time; meanwhile the newest status waits, replacing any older one
// that waited, so the service always ends up with the latest state. Main thread only.
class DispatchStatusReporter : public QObject {
    Q_OBJECT
public:
    // `computerName` is asked for each report as it leaves.
    explicit DispatchStatusReporter(std::function<QString()> computerName, QObject* parent = nullptr);

    // `allowKeychainRead`: the session token may be fetched again before the report goes.
    void publish(const QString& action, bool allowKeychainRead);
    // A report is on its way or waiting.
    [[nodiscard]] bool isReporting() const { return m_reporting; }

signals:
    // No report is on its way or waiting.
    void settled();

private:
    struct Report {
        QString action;
        bool allowKeychainRead = false;
    };

    QCoro::Task<void> sendReports();
    QNetworkReply* post(const QString& action);

    std::function<QString()> m_computerName;
    std::optional<QString> m_cachedToken;
    std::optional<Report> m_waiting;
    bool m_reporting = false;
};
