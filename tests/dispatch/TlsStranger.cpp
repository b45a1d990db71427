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
    QByteArray hello(data, static_cast<qsizetype>(size));
    SSL_free(ssl);
    SSL_CTX_free(context);
    return hello;
}

Flooder::Flooder(quint16 port, QByteArray hello, QByteArray line)
    : m_hello(std::move(hello)), m_line(std::move(line)) {
    std::signal(SIGPIPE, SIG_IGN);  // a write to the closed connection must fail, not end the tests
    m_thread = std::thread([this, port] { run(port); });
}

Flooder::~Flooder() {
    m_stop = true;
    m_thread.join();
}

void Flooder::run(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Blocked writes give up now and then, so a stop is noticed; a handshake never hangs.
    const timeval patience{0, 200'000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    const timeval handshake{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &handshake, sizeof handshake);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL* ssl = SSL_new(context);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1) {
        const auto write = [&](const QByteArray& bytes) {
            while (!m_stop) {
                const int written = SSL_write(ssl, bytes.constData(), static_cast<int>(bytes.size()));
                if (written > 0) {
                    m_bytesSent += written;
                    return true;
                }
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
            for (int written = 1; !m_stop && write(m_line); ++written) {
                if (written % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(fd);
    m_finished = true;
}

#if defined(__SANITIZE_ADDRESS__)
#define ORVANTA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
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
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return 0;
#endif
}

}  // namespace dispatchtest
