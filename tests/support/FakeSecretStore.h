#pragma once

#include "platform/SecretStore.h"

#include <map>
#include <mutex>
#include <utility>

namespace testsupport {

// An in-memory keyring that counts how often it is asked.
class FakeSecretStore final : public platform::SecretStore {
public:
    using Status = platform::SecretResult::Status;

    platform::SecretResult lookup(const platform::SecretKey& key) override {
        std::lock_guard lock(m_mutex);
        ++lookups;
        if (forcedStatus) return {*forcedStatus, {}, QStringLiteral("forced")};
        const auto it = m_items.find(id(key));
        if (it == m_items.end()) return {Status::notFound, {}, QStringLiteral("no such item")};
        return {Status::ok, it->second, {}};
    }
    platform::SecretResult update(const platform::SecretKey& key, const QByteArray& secret) override {
        std::lock_guard lock(m_mutex);
        ++writes;
        if (forcedStatus) return {*forcedStatus, {}, QStringLiteral("forced")};
        const auto it = m_items.find(id(key));
        if (it == m_items.end()) return {Status::notFound, {}, QStringLiteral("no such item")};
        it->second = secret;
        return {Status::ok, {}, {}};
    }
    platform::SecretResult add(const platform::SecretKey& key, const QString&,
                               const QByteArray& secret) override {
        std::lock_guard lock(m_mutex);
        ++writes;
        if (forcedStatus) return {*forcedStatus, {}, QStringLiteral("forced")};
        m_items[id(key)] = secret;
        return {Status::ok, {}, {}};
    }
    platform::SecretResult remove(const platform::SecretKey& key) override {
        std::lock_guard lock(m_mutex);
        ++removals;
        if (forcedRemoveStatus) return {*forcedRemoveStatus, {}, QStringLiteral("forced")};
        return m_items.erase(id(key))
                   ? platform::SecretResult{Status::ok, {}, {}}
                   : platform::SecretResult{Status::notFound, {}, QStringLiteral("no such item")};
    }

    void put(const platform::SecretKey& key, const QByteArray& secret) {
        std::lock_guard lock(m_mutex);
        m_items[id(key)] = secret;
    }

    int lookups = 0;
    int writes = 0;
    int removals = 0;
    std::optional<Status> forcedStatus;
    std::optional<Status> forcedRemoveStatus;  // for remove() alone

private:
    static std::pair<QString, QString> id(const platform::SecretKey& key) {
        return {key.service, key.account};
    }
    std::mutex m_mutex;
    std::map<std::pair<QString, QString>, QByteArray> m_items;
};

}  // namespace testsupport
