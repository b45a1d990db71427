#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// One message of the overlay's chat.
struct ChatTurn {
    enum class Role { user, assistant };

    QUuid id;
    Role role = Role::user;
    QString content;

    // A new turn with a fresh id.
    [[nodiscard]] static ChatTurn make(Role role, QString content);

    // "user" or "assistant", as the roles go on the wire.
    [[nodiscard]] static QString rawValue(Role role);
    // Only exactly "user" and "assistant" name a role.
    [[nodiscard]] static std::optional<Role> roleFromRawValue(const QString& raw);

    bool operator==(const ChatTurn&) const = default;
};
