// The native-messaging host of the school-bridge browser extension. The browser starts it
// and speaks length-prefixed JSON on standard input and output (NativeMessagingFrames.h). It
// answers {"type": "ping"} with the app's version and refuses everything else. It ends with 0
// when the browser closes the pipe between messages; a message cut off by the end of input,
// one whose rest does not come within a few seconds, or one that is too large ends it with an
// error status.

#include "NativeMessagingFrames.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// How long the rest of a started message may take to arrive.
constexpr int partialMessageLimitMs = 5000;

enum Status { ended = 0, tooLarge = 1, truncated = 2, stalled = 3, broken = 4 };

bool writeAll(const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t written =
            ::write(STDOUT_FILENO, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

int main() {
    // A browser that goes away while we answer is an ended write, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    bridge::FrameReader reader;
    char buffer[65536];
    for (;;) {
        if (reader.midMessage()) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            const int ready = ::poll(&input, 1, partialMessageLimitMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) return stalled;
            if (ready < 0) return broken;
        }
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return broken;
        if (got == 0) return reader.midMessage() ? truncated : ended;
        reader.feed(buffer, static_cast<std::size_t>(got));
        while (const std::optional<QByteArray> message = reader.next()) {
            if (!writeAll(bridge::frame(bridge::answer(*message, QStringLiteral(ORVANTA_VERSION)))))
                return broken;
        }
        if (reader.error() == bridge::FrameReader::Error::tooLarge) {
            writeAll(bridge::frame(bridge::errorAnswer("too_large")));
            return tooLarge;
        }
    }
}
