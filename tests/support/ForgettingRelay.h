#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>

namespace testsupport {

// A TCP relay on loopback before another server (the fake service: TLS passes through it
// untouched). forgetAll() makes every connection open at that moment dead the way a computer's
// sleep, a home router's idle time-out or a restarted server leaves it: the client is told
// nothing, and the next bytes it sends on one are answered with a reset, so nothing of them
// reaches the server. Connections opened later are relayed as usual.
class ForgettingRelay {
public:
    explicit ForgettingRelay(quint16 targetPort);
    ~ForgettingRelay();
    ForgettingRelay(const ForgettingRelay&) = delete;
    ForgettingRelay& operator=(const ForgettingRelay&) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    // "https://127.0.0.1:<port>"
    [[nodiscard]] QString baseUrl() const;

    // Returns once the relay has forgotten them.
    void forgetAll();
    // Connections accepted so far, and how many of the forgotten ones a client then wrote to.
    [[nodiscard]] size_t accepted() const { return m_accepted; }
    [[nodiscard]] size_t resets() const { return m_resets; }

private:
    void run();

    quint16 m_targetPort;
    quint16 m_port = 0;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;
    size_t m_forgetRequested = 0;
    std::atomic<size_t> m_forgetDone = 0;
    std::atomic<size_t> m_accepted = 0;
    std::atomic<size_t> m_resets = 0;
};

}  // namespace testsupport
