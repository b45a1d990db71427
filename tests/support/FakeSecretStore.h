/*
 * Keeps secrets in a map keyed by service and account, and answers with the same statuses a
 * keyring would give. A test can force a status, seed an item with put(), or hold one lookup at a
 * gate while it changes the store from another thread. For a held lookup the order is
 * holdNextLookup(), the lookup on its own thread, waitForHeldLookup(), the changes, then
 * releaseLookup().
 */
#pragma once

#include "platform/SecretStore.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace testsupport {

// An in-memory keyring that counts how often it is asked.
class FakeSecretStore final : public platform::SecretStore {
public:
    using Status = platform::SecretResult::Status;

    // Reads first and waits second, so a held lookup returns what was stored when it began. With
    // "a" stored, a put() of "b" during the hold still lets this lookup return "a"; the next one
    // gives "b".
    platform::SecretResult lookup(const platform::SecretKey& key) override {
        platform::SecretResult result = read(key);
        waitAtTheGate();
        return result;
    }
    platform::SecretResult update(const platform::SecretKey& key, const QByteArray& secret) override {
        std::lock_guard lock(m_mutex);
        ++writes;
        // A forced status returns before the map is touched, so even a forced ok stores nothing.
        // The attempt is still counted.
        if (forcedStatus) return {*forcedStatus, {}, QStringLiteral("forced")};
        const auto it = m_items.find(id(key));
        if (it == m_items.end()) return {Status::notFound, {}, QStringLiteral("no such item")};
        it->second = secret;
        return {Status::ok, {}, {}};
    }
    // Replaces an existing item instead of reporting a duplicate. An update() that finds nothing,
    // followed by add(), makes `writes` 2.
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
        // Looks only at its own forced status, so a test can make reads and writes fail while
        // removal works, or the reverse.
        if (forcedRemoveStatus) return {*forcedRemoveStatus, {}, QStringLiteral("forced")};
        return m_items.erase(id(key))
                   ? platform::SecretResult{Status::ok, {}, {}}
                   : platform::SecretResult{Status::notFound, {}, QStringLiteral("no such item")};
    }

    // Seeds an item for the test: neither counted nor subject to a forced status.
    void put(const platform::SecretKey& key, const QByteArray& secret) {
        std::lock_guard lock(m_mutex);
        m_items[id(key)] = secret;
    }

    // Holds the next lookup() once it has read the item, until releaseLookup(): a keyring that
    // answers late, while the test changes things meanwhile.
    void holdNextLookup() {
        std::lock_guard lock(m_gateMutex);
        m_gateArmed = true;
        // An earlier releaseLookup() leaves the gate open; without this reset the next held lookup
        // would pass straight through.
        m_gateOpen = false;
    }
    // Whether a lookup came to the gate within the limit.
    bool waitForHeldLookup(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(m_gateMutex);
        // True only while a lookup is at the gate, so call this before releaseLookup(): once let
        // through, the lookup clears the flag again.
        return m_gateChanged.wait_for(lock, limit, [this] { return m_lookupHeld; });
    }
    void releaseLookup() {
        std::lock_guard lock(m_gateMutex);
        m_gateOpen = true;
        m_gateChanged.notify_all();
    }

    int lookups = 0;
    int writes = 0;
    int removals = 0;
    std::optional<Status> forcedStatus;
    std::optional<Status> forcedRemoveStatus;  // for remove() alone

private:
    platform::SecretResult read(const platform::SecretKey& key) {
        std::lock_guard lock(m_mutex);
        ++lookups;
        if (forcedStatus) return {*forcedStatus, {}, QStringLiteral("forced")};
        const auto it = m_items.find(id(key));
        if (it == m_items.end()) return {Status::notFound, {}, QStringLiteral("no such item")};
        return {Status::ok, it->second, {}};
    }
    void waitAtTheGate() {
        std::unique_lock lock(m_gateMutex);
        if (!m_gateArmed) return;
        // Disarmed on arrival, so one holdNextLookup() holds one lookup and later ones pass
        // freely.
        m_gateArmed = false;
        m_lookupHeld = true;
        // The same condition variable serves both directions: this wakes the test in
        // waitForHeldLookup(), while releaseLookup() wakes the lookup. Each side checks its own
        // flag.
        m_gateChanged.notify_all();
        // The limit only keeps a failing test from hanging.
        m_gateChanged.wait_for(lock, std::chrono::minutes(2), [this] { return m_gateOpen; });
        m_lookupHeld = false;
    }

    static std::pair<QString, QString> id(const platform::SecretKey& key) {
        return {key.service, key.account};
    }
    std::mutex m_mutex;
    std::map<std::pair<QString, QString>, QByteArray> m_items;
    // Separate from m_mutex, which read() has let go of by the time a lookup waits, so the other
    // methods keep working during a hold.
    std::mutex m_gateMutex;
    std::condition_variable m_gateChanged;
    bool m_gateArmed = false;
    bool m_gateOpen = false;
    bool m_lookupHeld = false;
};

}  // namespace testsupport
