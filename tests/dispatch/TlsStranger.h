#pragma once

#include <QByteArray>

#include <atomic>
#include <functional>
#include <thread>

namespace dispatchtest {

// The first record a TLS client sends: a real ClientHello, as OpenSSL makes it.
[[nodiscard]] QByteArray clientHello();

// A stranger on a thread of its own, speaking TLS with blocking OpenSSL calls: it says `hello`,
// then writes `line` again and again at a steady pace and never reads a byte, until the computer closes the
// connection or the test stops it. Its small receive buffer makes the computer's answers pile
// up on the computer's side. It connects from `source`.
class Flooder {
public:
    // `bytesPerSecond` paces it (0: as fast as it can).
    Flooder(quint16 port, QByteArray hello, QByteArray line, QByteArray source = "127.0.0.1", qint64 bytesPerSecond = 0);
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
    QByteArray m_source;
    qint64 m_bytesPerSecond = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_finished = false;
    std::atomic<bool> m_closedByPeer = false;
    std::atomic<qint64> m_bytesSent = 0;
    std::thread m_thread;
};

// A stranger that holds a place as cheaply as it can, from `source` on a thread of its own: it
// connects, finishes the handshake, says `hello` (nothing at all when empty) and reads until the
// computer drops it, then connects again at once, until the test stops it.
class Reconnector {
public:
    Reconnector(quint16 port, QByteArray source, QByteArray hello);
    // The same over connections that `connectOnce` makes (on the stranger's thread; a blocking
    // descriptor whose reads give up now and then, or -1). Unless it `holds`, it closes each
    // connection itself once it has said hello, and connects again at once.
    Reconnector(std::function<int()> connectOnce, QByteArray hello, bool holds = true);
    ~Reconnector();
    Reconnector(const Reconnector&) = delete;
    Reconnector& operator=(const Reconnector&) = delete;

    // Connections the computer took and later dropped (or that it closed itself).
    [[nodiscard]] int dropped() const { return m_dropped; }
    // Connections whose handshake finished.
    [[nodiscard]] int handshakes() const { return m_handshakes; }

private:
    void run();

    std::function<int()> m_connectOnce;
    QByteArray m_hello;
    bool m_holds = true;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_dropped = 0;
    std::atomic<int> m_handshakes = 0;
    std::thread m_thread;
};

// A stranger that connects fifty times a second, on a thread of its own, and closes each
// connection at once: it spends what its address (and group) may connect.
class ConnectStorm {
public:
    explicit ConnectStorm(std::function<int()> connectOnce);
    ~ConnectStorm();
    ConnectStorm(const ConnectStorm&) = delete;
    ConnectStorm& operator=(const ConnectStorm&) = delete;

    [[nodiscard]] int connects() const { return m_connects; }

private:
    std::function<int()> m_connectOnce;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_connects = 0;
    std::thread m_thread;
};

// A blocking TCP connection to the computer's port on 127.0.0.1 from `source`, its reads and
// writes giving up after `patienceMs` so a stop is noticed, with a small receive buffer when
// `receiveBuffer` is given; -1 when it fails.
[[nodiscard]] int connectFrom(const QByteArray& source, quint16 port, int patienceMs, int receiveBuffer = 0);

// The memory this process holds, in bytes: its resident memory, or under AddressSanitizer the
// heap in use, since the sanitizer keeps freed blocks resident for a while to catch late uses.
[[nodiscard]] qint64 memoryInUse();

}  // namespace dispatchtest
