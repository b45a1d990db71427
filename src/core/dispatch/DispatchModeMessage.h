#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// A message of the phone link in either direction, one JSON object per line; absent fields
// stay out of the JSON.
struct DispatchModeMessage {
    QString type;
    std::optional<QString> code;
    std::optional<QString> title;
    std::optional<QString> detail;
    std::optional<bool> active;
    std::optional<bool> paired;
    std::optional<QString> lastEvent;
    std::optional<bool> scrivaneVisible;

    // Nothing when the bytes are no JSON object, `type` is no string, or a known field has
    // the wrong type (null reads as absent).
    [[nodiscard]] static std::optional<DispatchModeMessage> decode(const QByteArray& json);
    [[nodiscard]] QJsonObject toJson() const;
    // The line as it goes on the wire, without its line break.
    [[nodiscard]] QByteArray encode() const;
};
