// The native-messaging host of the school-bridge browser extension. The browser starts it
// and speaks length-prefixed JSON on standard input and output (a 32-bit length in the
// machine's byte order, then that many bytes of UTF-8 JSON). It answers {"type": "ping"}
// with the app's version and refuses everything else; it ends when the browser closes the pipe.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Chrome never sends more than 4 GiB, but a sane message is small; anything larger is refused.
constexpr std::uint32_t maxMessage = 1024 * 1024;

bool readExactly(char* buffer, std::size_t size) {
    return std::fread(buffer, 1, size, stdin) == size;
}

void send(const QJsonObject& object) {
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const auto length = static_cast<std::uint32_t>(json.size());
    char header[sizeof length];
    std::memcpy(header, &length, sizeof length);
    std::fwrite(header, 1, sizeof header, stdout);
    std::fwrite(json.constData(), 1, json.size(), stdout);
    std::fflush(stdout);
}

QJsonObject answer(const QByteArray& message) {
    const QJsonDocument document = QJsonDocument::fromJson(message);
    if (document.isObject() && document.object().value(QStringLiteral("type")) == QStringLiteral("ping")) {
        return {{QStringLiteral("type"), QStringLiteral("pong")},
                {QStringLiteral("version"), QStringLiteral(ORVANTA_VERSION)}};
    }
    return {{QStringLiteral("type"), QStringLiteral("error")},
            {QStringLiteral("error"), QStringLiteral("unsupported")}};
}

}  // namespace

int main() {
    for (;;) {
        char header[4];
        if (!readExactly(header, sizeof header)) return 0;
        std::uint32_t length = 0;
        std::memcpy(&length, header, sizeof length);
        if (length > maxMessage) {
            send({{QStringLiteral("type"), QStringLiteral("error")},
                  {QStringLiteral("error"), QStringLiteral("too_large")}});
            return 1;
        }
        QByteArray message(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (length > 0 && !readExactly(message.data(), length)) return 0;
        send(answer(message));
    }
}
