#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>
#include <string>

class SchoolWatcherError : public std::exception {
public:
    explicit SchoolWatcherError(QString description);
    [[nodiscard]] const QString& description() const { return m_description; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_description;
    std::string m_what;
};

// The connection record that the watcher writes and its discovery run reports.
struct SchoolPlatformConnection {
    QString platformId;
    QString platformLabel;
    std::optional<QString> schoolLabel;
    QString origin;
    QString profileKey;
    QString connectedAt;
};

// Supervises the school-portal watcher.
class SchoolWatcherService : public QObject {
    Q_OBJECT
public:
    static SchoolWatcherService& shared();

    void startIfAuthenticated();
    void restartWithCurrentSession();
    void stop();

    void openDiscovery(std::function<void(const SchoolPlatformConnection&)> onConnected);
    void openReconnect(std::function<void()> onFinished);
    void openLearning();
    void openLogin(const QString& platform, const QUrl& loginURL);

private:
    SchoolWatcherService() = default;
};
