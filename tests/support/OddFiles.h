#pragma once

// What a person or program can leave where the app expects one of its own small files: a FIFO,
// a socket, a link to a device, a huge file. Made for real, under the temporary home.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

namespace oddfiles {

inline QByteArray name(const QString& path) {
    return QFile::encodeName(path);
}

// Whatever was at `path` goes, and its folder is made.
inline void clear(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    ::unlink(name(path).constData());
    QDir(path).removeRecursively();
}

}  // namespace oddfiles

inline bool makeLink(const QString& path, const QString& target) {
    oddfiles::clear(path);
    return ::symlink(oddfiles::name(target).constData(), oddfiles::name(path).constData()) == 0;
}

// A socket bound at `path`; its name stays when the socket itself is closed.
inline bool makeSocket(const QString& path) {
    oddfiles::clear(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = oddfiles::name(path);
    if (bytes.size() >= qsizetype(sizeof address.sun_path)) return false;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// A file of `size` bytes that takes no room on the disk: a hole after `start`.
inline bool makeSparse(const QString& path, qint64 size, const QByteArray& start = {}) {
    oddfiles::clear(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    return file.write(start) == start.size() && file.resize(size);
}

// Replaces `path` in one rename, as the watcher daemon writes its files: readers that watch the
// folder see the new file at once.
inline bool renameOver(const QString& from, const QString& path) {
    return ::rename(oddfiles::name(from).constData(), oddfiles::name(path).constData()) == 0;
}

// A FIFO with a name of its own under the temporary home, placed under other names as hard links.
// A reader that opens it blocks for good (the fault the app's readers must not have): so the
// test fails instead of hanging, the FIFO lets such a reader go once `releaseAfter` has passed,
// and says that it had one. A reader that does not block never meets this time.
class Fifo {
public:
    explicit Fifo(std::chrono::milliseconds releaseAfter = std::chrono::seconds(20))
        : m_keeper(QDir::homePath() + QStringLiteral("/.fifo-keeper-") + QString::number(::getpid()) +
                   QLatin1Char('-') + QString::number(counter()++)) {
        ::unlink(oddfiles::name(m_keeper).constData());
        m_made = ::mkfifo(oddfiles::name(m_keeper).constData(), 0600) == 0;
        m_watch = std::thread([this, releaseAfter] { watch(releaseAfter); });
    }
    ~Fifo() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_watch.join();
        ::unlink(oddfiles::name(m_keeper).constData());
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    [[nodiscard]] bool made() const { return m_made; }
    [[nodiscard]] const QString& path() const { return m_keeper; }

    // The FIFO at `path` as well, put there in one rename.
    [[nodiscard]] bool placeAt(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QString beside = path + QStringLiteral(".fifo-link");
        ::unlink(oddfiles::name(beside).constData());
        return ::link(oddfiles::name(m_keeper).constData(), oddfiles::name(beside).constData()) == 0 &&
               renameOver(beside, path);
    }

    // Whether anyone opened it for reading: one blocked on it until it was let go, or one that
    // holds it open now (opening it for writing succeeds only then, and lets that one go too).
    [[nodiscard]] bool wasOpenedForReading() {
        if (releaseReader()) m_released = true;
        return m_released;
    }

private:
    static std::atomic<int>& counter() {
        static std::atomic<int> next{0};
        return next;
    }
    bool releaseReader() const {
        const int fd = ::open(oddfiles::name(m_keeper).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);  // the reader now reads the end of the stream
        return true;
    }
    void watch(std::chrono::milliseconds releaseAfter) {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, releaseAfter, [this] { return m_stop; })) return;
        // The test has failed by now; it goes on to say so, however often the reader comes back.
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; })) {
            if (releaseReader()) m_released = true;
        }
    }

    QString m_keeper;
    bool m_made = false;
    std::atomic<bool> m_released{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_watch;
};

}  // namespace testsupport
