#pragma once

// The framing of a browser's native messaging: a 32-bit length in the machine's byte order,
// then that many bytes of UTF-8 JSON. Pure byte work, so the host's loop and its tests share it.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstring>
#include <optional>

namespace bridge {

// Browsers may send up to 4 GiB, but a sane message of the extension is small.
inline constexpr std::uint32_t maxMessage = 1024 * 1024;

// Collects bytes as they arrive and hands out whole messages.
class FrameReader {
public:
    enum class Error { none, tooLarge };

    void feed(const char* data, std::size_t size) {
        if (m_error != Error::none) return;
        m_pending.append(data, static_cast<qsizetype>(size));
    }

    // The next whole message, if one has arrived; a length over `maxMessage` sets the error.
    [[nodiscard]] std::optional<QByteArray> next() {
        if (m_error != Error::none || m_pending.size() < 4) return std::nullopt;
        std::uint32_t length = 0;
        std::memcpy(&length, m_pending.constData(), sizeof length);
        if (length > maxMessage) {
            m_error = Error::tooLarge;
            m_pending.clear();
            return std::nullopt;
        }
        if (m_pending.size() - 4 < static_cast<qsizetype>(length)) return std::nullopt;
        QByteArray message = m_pending.mid(4, static_cast<qsizetype>(length));
        m_pending.remove(0, 4 + static_cast<qsizetype>(length));
        return message;
    }

    [[nodiscard]] Error error() const { return m_error; }
    // Part of a frame has arrived and the rest has not: an end of input now cuts a message.
    [[nodiscard]] bool midMessage() const { return !m_pending.isEmpty(); }

private:
    QByteArray m_pending;
    Error m_error = Error::none;
};

inline QByteArray frame(const QJsonObject& object) {
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const auto length = static_cast<std::uint32_t>(json.size());
    QByteArray data(sizeof length, '\0');
    std::memcpy(data.data(), &length, sizeof length);
    return data + json;
}

inline QJsonObject errorAnswer(const char* code) {
    return {{QStringLiteral("type"), QStringLiteral("error")},
            {QStringLiteral("error"), QLatin1String(code)}};
}

// {"type": "ping"} gets the version; everything else is refused.
inline QJsonObject answer(const QByteArray& message, const QString& version) {
    const QJsonDocument document = QJsonDocument::fromJson(message);
    if (document.isObject() && document.object().value(QStringLiteral("type")) == QStringLiteral("ping")) {
        return {{QStringLiteral("type"), QStringLiteral("pong")}, {QStringLiteral("version"), version}};
    }
    return errorAnswer("unsupported");
}

}  // namespace bridge
