/*
 * A background thread polls a wake pipe, the listening socket and both ends of each link, and
 * copies bytes between client and upstream. The links live on that thread's stack, so they need no
 * lock: the public calls reach it through one-byte commands on the pipe, 'f' to forget and 's' to
 * stop. forgetAll() then blocks until a counter shows that the thread has closed the upstream
 * sides. A forgotten link keeps its client socket open, and the first bytes that arrive on it are
 * answered with a reset.
 */
#include "ForgettingRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

std::condition_variable& forgotten() {
    static std::condition_variable condition;
    return condition;
}

sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// send() may take fewer bytes than asked, so this goes on from where it stopped. MSG_NOSIGNAL
// turns a write to a closed peer into an error return; otherwise SIGPIPE would end the test
// process.
bool sendAll(int socket, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= sent;
    }
    return true;
}

// Closing with a zero linger time sends a reset instead of an orderly end.
void resetAndClose(int socket) {
    const linger immediately{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
    ::close(socket);
}

struct Link {
    int client = -1;
    int upstream = -1;  // -1 once forgotten
};

}  // namespace

ForgettingRelay::ForgettingRelay(quint16 targetPort) : m_targetPort(targetPort) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, which getsockname() reads back below.
    sockaddr_in address = loopback(0);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("the relay cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last: run() uses the listener, the pipe and the target port from its first turn.
    m_thread = std::thread([this] { run(); });
}

ForgettingRelay::~ForgettingRelay() {
    const char stop = 's';
    (void)::write(m_wake[1], &stop, 1);
    // The join comes before the closes, so the thread cannot poll a descriptor that is already
    // closed.
    m_thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

QString ForgettingRelay::baseUrl() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
}

void ForgettingRelay::forgetAll() {
    std::unique_lock lock(m_mutex);
    // Numbered under the lock, which wait() releases so that run() can publish its progress. The
    // third call, for example, waits until m_forgetDone is at least 3.
    const size_t request = ++m_forgetRequested;
    const char forget = 'f';
    (void)::write(m_wake[1], &forget, 1);
    forgotten().wait(lock, [&] { return m_forgetDone >= request; });
}

void ForgettingRelay::run() {
    std::vector<Link> links;
    std::vector<char> buffer(64 * 1024);
    const auto drop = [&](size_t index) {
        if (links[index].client >= 0) ::close(links[index].client);
        if (links[index].upstream >= 0) ::close(links[index].upstream);
        links.erase(links.begin() + static_cast<std::ptrdiff_t>(index));
    };
    for (;;) {
        std::vector<pollfd> watched{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const Link& link : links) {
            // Two entries for each link, even a forgotten one, so that link i is found at 2 + 2i
            // and 3 + 2i. poll() ignores a negative descriptor and reports no events for it.
            watched.push_back({link.client, POLLIN, 0});
            watched.push_back({link.upstream, link.upstream >= 0 ? short(POLLIN) : short(0), 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) continue;

        if (watched[0].revents != 0) {
            char command = 0;
            if (::read(m_wake[0], &command, 1) == 1 && command == 's') break;
            // The server's side forgets without a word to the client.
            for (Link& link : links) {
                if (link.upstream >= 0) ::close(link.upstream);
                link.upstream = -1;
            }
            std::lock_guard lock(m_mutex);
            // Set to the requested count, not raised by one: a single pass answers every request
            // numbered so far.
            m_forgetDone = m_forgetRequested;
            forgotten().notify_all();
            continue;  // the indexes below no longer match
        }
        if (watched[1].revents != 0) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in target = loopback(m_targetPort);
                if (upstream >= 0 && ::connect(upstream, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
                    // Added behind the links polled in this round. The loop below takes its count
                    // from `watched`: with two links polled it has 6 entries, (6 - 2) / 2 = 2, and
                    // the new third link waits for the next poll().
                    links.push_back({client, upstream});
                    ++m_accepted;
                } else {
                    if (upstream >= 0) ::close(upstream);
                    ::close(client);
                }
            }
        }
        // From the last, so that dropping a link leaves the indexes still to visit as they are.
        for (size_t index = (watched.size() - 2) / 2; index-- > 0;) {
            const pollfd& fromClient = watched[2 + 2 * index];
            const pollfd& fromUpstream = watched[3 + 2 * index];
            Link& link = links[index];
            if (fromClient.revents != 0) {
                const ssize_t read = ::recv(link.client, buffer.data(), buffer.size(), 0);
                if (read > 0 && link.upstream < 0) {
                    resetAndClose(link.client);
                    // Already closed by the reset; -1 keeps drop() from closing the same
                    // descriptor number again.
                    link.client = -1;
                    ++m_resets;
                    drop(index);
                    continue;
                }
                // End of stream (0) or an error on one side ends the whole link, both sockets at
                // once. The `continue` matters: drop() erased the element that `link` refers to,
                // so the upstream check must not run.
                if (read <= 0 || !sendAll(link.upstream, buffer.data(), read)) {
                    drop(index);
                    continue;
                }
            }
            if (fromUpstream.revents != 0) {
                const ssize_t read = ::recv(link.upstream, buffer.data(), buffer.size(), 0);
                if (read <= 0 || !sendAll(link.client, buffer.data(), read)) drop(index);
            }
        }
    }
    for (size_t index = links.size(); index-- > 0;) drop(index);
}

}  // namespace testsupport
