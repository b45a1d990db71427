#pragma once

#include <QObject>
#include <QPointer>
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
    // The last word, at quit: `action` leaves now with the token already at hand, in place of
    // the report that waited. The report on its way is given up: unsent if it still reads the
    // key store, aborted if the service has not answered it yet.
    void publishAtOnce(const QString& action);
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
    // Moves on when a report is sent at once: the sending loop that began before stops.
    quint64 m_round = 0;
    QPointer<QNetworkReply> m_unanswered;
};
