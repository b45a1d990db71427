#include "school/SchoolWatcherService.h"

namespace {

// Without a watcher runtime no run can start.
[[noreturn]] void runtimeUnavailable() {
    throw SchoolWatcherError(QStringLiteral("The bundled school-platform runtime is unavailable."));
}

}  // namespace

SchoolWatcherError::SchoolWatcherError(QString description)
    : m_description(std::move(description)), m_what(m_description.toStdString()) {}

SchoolWatcherService& SchoolWatcherService::shared() {
    static auto* service = new SchoolWatcherService();
    return *service;
}

void SchoolWatcherService::startIfAuthenticated() {}

void SchoolWatcherService::restartWithCurrentSession() {}

void SchoolWatcherService::stop() {}

void SchoolWatcherService::openDiscovery(std::function<void(const SchoolPlatformConnection&)>) {
    runtimeUnavailable();
}

void SchoolWatcherService::openReconnect(std::function<void()>) {
    runtimeUnavailable();
}

void SchoolWatcherService::openLearning() {
    runtimeUnavailable();
}

void SchoolWatcherService::openLogin(const QString&, const QUrl&) {
    runtimeUnavailable();
}
