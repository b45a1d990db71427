// The native-messaging host of the school-bridge browser extension. The browser starts it
// and speaks length-prefixed JSON on standard input and output (NativeMessagingFrames.h). It
// answers {"type": "ping"} with the app's version and refuses everything else. It ends with 0
// when the browser closes the pipe between messages; a message cut off by the end of input,
// one that is not whole within a few seconds of its first byte, one that is too large, or an
// answer the browser does not take within a few seconds ends it with an error status.

#include "NativeMessagingFrames.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// How long a message may take from its first byte to its last, however it trickles in.
constexpr auto messageLimit = std::chrono::seconds(5);
// How long the browser may leave an answer unread.
constexpr auto answerLimit = std::chrono::seconds(5);

enum Status { ended = 0, tooLarge = 1, truncated = 2, stalled = 3, broken = 4, unread = 5 };

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Writes the whole answer, or gives up when the browser has not taken it by the limit; the
// failure, if any. Output is offered in pieces of at most PIPE_BUF bytes only once it is
// writable, so no write blocks.
std::optional<Status> writeAll(const QByteArray& data) {
    const Clock::time_point deadline = Clock::now() + answerLimit;
    qsizetype done = 0;
    while (done < data.size()) {
        pollfd output{STDOUT_FILENO, POLLOUT, 0};
        const int ready = ::poll(&output, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return broken;
        if (ready == 0) return unread;
        if ((output.revents & POLLOUT) == 0) return broken;
        const auto piece = static_cast<size_t>(std::min<qsizetype>(data.size() - done, PIPE_BUF));
        const ssize_t written = ::write(STDOUT_FILENO, data.constData() + done, piece);
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (written <= 0) return broken;
        done += written;
    }
    return std::nullopt;
}

}  // namespace

int main() {
    // A browser that goes away while we answer is an ended write, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    bridge::FrameReader reader;
    // When the message now arriving must be whole.
    std::optional<Clock::time_point> messageDeadline;
    char buffer[65536];
    for (;;) {
        if (reader.midMessage()) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            const int ready = ::poll(&input, 1, millisecondsUntil(*messageDeadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) return stalled;
            if (ready < 0) return broken;
        }
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return broken;
        if (got == 0) return reader.midMessage() ? truncated : ended;
        const Clock::time_point arrived = Clock::now();
        reader.feed(buffer, static_cast<std::size_t>(got));
        bool answered = false;
        while (const std::optional<QByteArray> message = reader.next()) {
            answered = true;
            if (const std::optional<Status> failure =
                    writeAll(bridge::frame(bridge::answer(*message, QStringLiteral(ORVANTA_VERSION)))))
                return *failure;
        }
        if (reader.error() == bridge::FrameReader::Error::tooLarge) {
            writeAll(bridge::frame(bridge::errorAnswer("too_large")));
            return tooLarge;
        }
        // A message that began in this read has its whole time from now; one that began
        // earlier keeps its deadline.
        if (!reader.midMessage()) {
            messageDeadline.reset();
        } else if (answered || !messageDeadline) {
            messageDeadline = arrived + messageLimit;
        }
    }
}
