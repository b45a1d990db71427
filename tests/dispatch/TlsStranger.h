#pragma once

#include <QByteArray>

#include <atomic>
#include <thread>

namespace dispatchtest {

// The first record a TLS client sends: a real ClientHello, as OpenSSL makes it.
[[nodiscard]] QByteArray clientHello();

// A stranger on a thread of its own, speaking TLS with blocking OpenSSL calls: it says `hello`,
// then writes `line` again and again at a steady pace and never reads a byte, until the computer closes the
// connection or the test stops it. Its small receive buffer makes the computer's answers pile
// up on the computer's side.
class Flooder {
public:
    Flooder(quint16 port, QByteArray hello, QByteArray line);
    ~Flooder();
    Flooder(const Flooder&) = delete;
    Flooder& operator=(const Flooder&) = delete;

    // The connection ended because the computer closed it.
    [[nodiscard]] bool closedByPeer() const { return m_closedByPeer; }
    [[nodiscard]] bool finished() const { return m_finished; }
    [[nodiscard]] qint64 bytesSent() const { return m_bytesSent; }

private:
    void run(quint16 port);

    QByteArray m_hello;
    QByteArray m_line;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_finished = false;
    std::atomic<bool> m_closedByPeer = false;
    std::atomic<qint64> m_bytesSent = 0;
    std::thread m_thread;
};

// The memory this process holds, in bytes: its resident memory, or under AddressSanitizer the
// heap in use, since the sanitizer keeps freed blocks resident for a while to catch late uses.
[[nodiscard]] qint64 memoryInUse();

}  // namespace dispatchtest
