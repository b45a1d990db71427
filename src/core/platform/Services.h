#pragma once

#include <memory>
#include <mutex>

namespace platform {

class SecretStore;

// The one place where subsystems find the platform backends. It starts with the Linux
// backends; tests may install fakes before the code under test runs.
class Services {
public:
    static Services& instance();

    [[nodiscard]] SecretStore& secretStore();
    void setSecretStore(std::unique_ptr<SecretStore> store);

private:
    Services();
    ~Services();

    std::mutex m_mutex;
    std::unique_ptr<SecretStore> m_secretStore;
};

}  // namespace platform
