#include "common/StateFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

// The last refusal logged per file: a page that re-reads a refused file on every change would
// otherwise fill the log. Bounded, so a folder of odd entries cannot grow it without end.
class RefusalMemory {
public:
    // Whether this refusal is news and should be logged.
    bool refused(const QString& path, StateFile::Refusal refusal) {
        const std::lock_guard lock(m_mutex);
        const auto found = m_last.find(path);
        if (found != m_last.end() && found->second == refusal) return false;
        if (m_last.size() >= maximumRemembered) m_last.clear();
        m_last[path] = refusal;
        return true;
    }
    void settled(const QString& path) {
        const std::lock_guard lock(m_mutex);
        m_last.erase(path);
    }

private:
    static constexpr std::size_t maximumRemembered = 256;
    std::mutex m_mutex;
    std::map<QString, StateFile::Refusal> m_last;
};

RefusalMemory& memory() {
    static RefusalMemory remembered;
    return remembered;
}

StateFile::Result missing(const QString& path) {
    memory().settled(path);
    return {};
}

StateFile::Result refused(const QString& path, StateFile::Refusal refusal, const QLoggingCategory& category,
                          int error = 0) {
    if (memory().refused(path, refusal)) {
        // Never the content: these files hold the student's school data and keys.
        QString why = QString::fromLatin1(StateFile::describe(refusal));
        if (error != 0) why += QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(error)) + u')';
        qCWarning(category).noquote() << "the file" << path << "is not read:" << why;
    }
    return {StateFile::Outcome::refused, refusal, {}};
}

bool isMissing(int error) {
    // A dangling link and a file whose folder is gone are simply not there.
    return error == ENOENT || error == ENOTDIR;
}

// The judgement of a file's status that read() makes before and after it opens the file.
std::optional<StateFile::Refusal> judge(const struct stat& status, qint64 limit) {
    if (!S_ISREG(status.st_mode)) return StateFile::Refusal::notPlainFile;
    if (status.st_size > limit) return StateFile::Refusal::tooLarge;
    return std::nullopt;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

const char* StateFile::describe(Refusal refusal) {
    switch (refusal) {
        case Refusal::none:
            return "read";
        case Refusal::notPlainFile:
            return "not a plain file";
        case Refusal::tooLarge:
            return "larger than such a file can be";
        case Refusal::unreadable:
            return "unreadable";
    }
    return "unreadable";
}

namespace {

// Missing or refused from the file's status alone; nothing when it may be read.
std::optional<StateFile::Result> refusedByStatus(const QString& path, qint64 limit,
                                                 const QLoggingCategory& category) {
    struct stat status {};
    // Through a link: what counts is what a read would get.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        const int error = errno;
        if (isMissing(error)) return missing(path);
        return refused(path, StateFile::Refusal::unreadable, category, error);
    }
    if (const std::optional<StateFile::Refusal> refusal = judge(status, limit))
        return refused(path, *refusal, category);
    return std::nullopt;
}

}  // namespace

StateFile::Result StateFile::check(const QString& path, qint64 limit, const QLoggingCategory& category) {
    if (std::optional<Result> judged = refusedByStatus(path, limit, category)) return std::move(*judged);
    memory().settled(path);
    return {Outcome::read, Refusal::none, {}};
}

namespace {

// At most `most` bytes of the file, which must still be what its status said once it is open.
StateFile::Result readUpTo(const QString& path, qint64 limit, qint64 most, const QLoggingCategory& category) {
    using Refusal = StateFile::Refusal;
    // Refused by its status first, so a FIFO or device is never opened at all.
    if (std::optional<StateFile::Result> judged = refusedByStatus(path, limit, category))
        return std::move(*judged);

    const QByteArray name = QFile::encodeName(path);
    // Non-blocking: should a FIFO have taken the file's place since, its open does not wait
    // for a writer.
    const Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        if (isMissing(error)) return missing(path);
        return refused(path, Refusal::unreadable, category, error);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return refused(path, Refusal::unreadable, category, errno);
    if (const std::optional<Refusal> refusal = judge(status, limit)) return refused(path, *refusal, category);

    QByteArray bytes;
    bytes.resize(std::min<qint64>(status.st_size + 1, most));
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got >= most) break;
            bytes.resize(std::min<qint64>(std::max<qint64>(2 * got, 4096), most));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return refused(path, Refusal::unreadable, category, errno);
        }
        got += n;
    }
    if (got > limit) return refused(path, Refusal::tooLarge, category);
    bytes.truncate(got);
    memory().settled(path);
    return {StateFile::Outcome::read, Refusal::none, std::move(bytes)};
}

}  // namespace

StateFile::Result StateFile::read(const QString& path, qint64 limit, const QLoggingCategory& category) {
    // One byte past the limit tells a file that grew since its status was taken.
    return readUpTo(path, limit, limit + 1, category);
}

StateFile::Result StateFile::readHead(const QString& path, qint64 count, qint64 limit,
                                      const QLoggingCategory& category) {
    return readUpTo(path, limit, std::min(count, limit + 1), category);
}

}  // namespace common
