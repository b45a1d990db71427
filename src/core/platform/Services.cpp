#include "platform/Services.h"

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

}  // namespace platform
