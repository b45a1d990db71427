#include "platform/Services.h"

#include "platform/Notifications.h"
#include "platform/SecretStore.h"

namespace platform {

Services& Services::instance() {
    static Services services;
    return services;
}

Services::Services() = default;
Services::~Services() = default;

SecretStore& Services::secretStore() {
    std::lock_guard lock(m_mutex);
    if (!m_secretStore) m_secretStore = makeLibsecretStore();
    return *m_secretStore;
}

void Services::setSecretStore(std::unique_ptr<SecretStore> store) {
    std::lock_guard lock(m_mutex);
    m_secretStore = std::move(store);
}

Notifications& Services::notifications() {
    if (!m_notifications) m_notifications = makeFreedesktopNotifications();
    return *m_notifications;
}

void Services::setNotifications(std::unique_ptr<Notifications> notifications) {
    m_notifications = std::move(notifications);
}

}  // namespace platform
