#pragma once

#include <memory>
#include <mutex>

namespace platform {

class Notifications;
class SecretStore;

// The one place where subsystems find the platform backends. It starts with the Linux
// backends; tests may install fakes before the code under test runs.
class Services {
public:
    static Services& instance();

    [[nodiscard]] SecretStore& secretStore();
    void setSecretStore(std::unique_ptr<SecretStore> store);

    // Main thread only.
    [[nodiscard]] Notifications& notifications();
    void setNotifications(std::unique_ptr<Notifications> notifications);

private:
    Services();
    ~Services();

    std::mutex m_mutex;
    std::unique_ptr<SecretStore> m_secretStore;
    std::unique_ptr<Notifications> m_notifications;
};

}  // namespace platform
