/*
 * Provides raw TLS and TCP clients that load a port from background threads, plus a probe of this
 * process's memory. The looping clients share one pattern: the constructor starts the thread, the
 * loop polls an atomic stop flag, and the destructor sets that flag and joins. Socket timeouts
 * matter to this, because a blocking call has to return now and then for the flag to be seen.
 * Counters are atomic so that the test thread can read them during a run.
 */
#include "TlsStranger.h"

#include <QFile>

#include <chrono>

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dispatchtest {

// Runs the client side of a handshake against memory buffers, so no socket is involved: the first
// step writes its record to `out`, then stops because `in` is empty.
QByteArray clientHello() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);  // owned by ssl from here
    SSL_set_connect_state(ssl);
    (void)SSL_do_handshake(ssl);  // wants the server's answer; the ClientHello is written
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    // The pointer leads into the buffer that ssl owns, so the bytes are copied before SSL_free
    // releases it.
    QByteArray hello(data, static_cast<qsizetype>(size));
    SSL_free(ssl);
    SSL_CTX_free(context);
    return hello;
}

int connectFrom(const QByteArray& source, quint16 port, int patienceMs, int receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    // Set before connecting, since the window offered to the peer is settled as the connection
    // opens.
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Split into seconds and microseconds: 100 ms becomes {0, 100000} and 10'000 ms becomes {10,
    // 0}.
    const timeval patience{patienceMs / 1000, (patienceMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.constData(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The source port stays zero from the initialiser, so the system picks a free one and many
    // connections can share an address.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Reconnector::Reconnector(quint16 port, QByteArray source, QByteArray hello)
    : Reconnector([port, source = std::move(source)] { return connectFrom(source, port, 100); }, std::move(hello)) {}

Reconnector::Reconnector(std::function<int()> connectOnce, QByteArray hello, bool holds)
    : m_connectOnce(std::move(connectOnce)), m_hello(std::move(hello)), m_holds(holds) {
    std::signal(SIGPIPE, SIG_IGN);
    // Started last, once every member that run() reads has been set.
    m_thread = std::thread([this] { run(); });
}

Reconnector::~Reconnector() {
    m_stop = true;
    m_thread.join();
}

void Reconnector::run() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    // Blocking calls that give up now and then, so that a stop is noticed.
    const auto retrying = [this](SSL* ssl, int result) {
        // True only when the call merely timed out and should be repeated. A stop makes it false,
        // which ends each loop built on it.
        return result <= 0 && !m_stop &&
               (SSL_get_error(ssl, result) == SSL_ERROR_WANT_READ || SSL_get_error(ssl, result) == SSL_ERROR_WANT_WRITE);
    };
    while (!m_stop) {
        const int fd = m_connectOnce();
        if (fd < 0) {
            // Keeps a failing connect from spinning the loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        int result;
        while (retrying(ssl, result = SSL_connect(ssl))) {
        }
        bool held = result == 1;
        if (held) ++m_handshakes;
        if (held && !m_hello.isEmpty()) {
            while (retrying(ssl, result = SSL_write(ssl, m_hello.constData(), static_cast<int>(m_hello.size())))) {
            }
            held = result > 0;
        }
        // Holds its place until the computer ends the connection.
        char byte[256];
        // What arrives is discarded. A timeout goes round again, while a close or an error leaves
        // the loop.
        while (held && m_holds && !m_stop) {
            result = SSL_read(ssl, byte, sizeof byte);
            if (result <= 0 && !retrying(ssl, result)) break;
        }
        // Also counts a connection whose handshake or hello failed, but not one that the stop
        // itself ended.
        if (!m_stop) ++m_dropped;
        SSL_free(ssl);
        ::close(fd);
    }
    SSL_CTX_free(context);
}

ConnectStorm::ConnectStorm(std::function<int()> connectOnce) : m_connectOnce(std::move(connectOnce)) {
    std::signal(SIGPIPE, SIG_IGN);
    m_thread = std::thread([this] {
        while (!m_stop) {
            const int fd = m_connectOnce();
            // A failed attempt is not counted, yet it waits out the same pause.
            if (fd >= 0) {
                ++m_connects;
                ::close(fd);
            }
            // Fifty a second: far more than an address may make, without burning a core.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

ConnectStorm::~ConnectStorm() {
    m_stop = true;
    m_thread.join();
}

Flooder::Flooder(quint16 port, QByteArray hello, QByteArray line, QByteArray source, qint64 bytesPerSecond)
    : m_hello(std::move(hello)), m_line(std::move(line)), m_source(std::move(source)), m_bytesPerSecond(bytesPerSecond) {
    std::signal(SIGPIPE, SIG_IGN);  // a write to the closed connection must fail, not end the tests
    m_thread = std::thread([this, port] { run(port); });
}

Flooder::~Flooder() {
    m_stop = true;
    m_thread.join();
}

void Flooder::run(quint16 port) {
    // A handshake never hangs: reads give up after 10 s.
    const int fd = connectFrom(m_source, port, 10'000, 4096);
    if (fd >= 0) {
        // Blocked writes give up now and then, so a stop is noticed.
        const timeval patience{0, 200'000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    }
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL* ssl = SSL_new(context);
    if (fd >= 0 && SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1) {
        const auto write = [&](const QByteArray& bytes) {
            while (!m_stop) {
                // A timed-out write is repeated with the same buffer and length, as OpenSSL
                // requires of a retry.
                const int written = SSL_write(ssl, bytes.constData(), static_cast<int>(bytes.size()));
                if (written > 0) {
                    m_bytesSent += written;
                    return true;
                }
                // Any failure other than a timed-out write is put down to the peer. Leaving
                // through the stop flag returns false without setting this mark.
                if (SSL_get_error(ssl, written) != SSL_ERROR_WANT_WRITE) {
                    m_closedByPeer = true;
                    return false;
                }
            }
            return false;
        };
        if (write(m_hello)) {
            // A steady pace: a few lines, then a breath, so each arrives in a small read and the
            // answers pile up as encrypted output rather than in one large batch.
            const auto start = std::chrono::steady_clock::now();
            for (int written = 1; !m_stop && write(m_line); ++written) {
                if (m_bytesPerSecond > 0) {
                    // The time by which everything sent so far, hello included, should have taken
                    // at this rate: 2500 bytes at 1000 a second are due 2500 ms after the start.
                    // Waiting in 20 ms slices keeps a stop quick.
                    const auto due = start + std::chrono::milliseconds(m_bytesSent * 1000 / m_bytesPerSecond);
                    while (!m_stop && std::chrono::steady_clock::now() < due)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                } else if (written % 10 == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        }
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    if (fd >= 0) ::close(fd);
    // Set on every path, so finished without closedByPeer can also mean that the connection or
    // handshake failed.
    m_finished = true;
}

#if defined(__SANITIZE_ADDRESS__)
#define ORVANTA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an #if of its own, because a preprocessor without __has_feature could
// not parse it in the same condition.
#define ORVANTA_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef ORVANTA_ADDRESS_SANITIZER
// The sanitizer runtime's own count of heap bytes in use (its allocator interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

qint64 memoryInUse() {
#ifdef ORVANTA_ADDRESS_SANITIZER
    return static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel reports kB: a line `VmRSS: 2048 kB` yields 2048 * 1024 = 2097152 bytes.
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    // Zero means that the figure could not be read.
    return 0;
#endif
}

}  // namespace dispatchtest
