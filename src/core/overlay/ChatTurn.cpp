/*
 * Makes chat turns and maps their roles to and from the text form; rawValue and roleFromRawValue
 * must spell the two names alike so that a role survives the round trip.
 */
#include "overlay/ChatTurn.h"

ChatTurn ChatTurn::make(Role role, QString content) {
    return ChatTurn{QUuid::createUuid(), role, std::move(content)};
}

QString ChatTurn::rawValue(Role role) {
    switch (role) {
        case Role::user:
            return QStringLiteral("user");
        case Role::assistant:
            return QStringLiteral("assistant");
    }
    // Reached for a value that names neither enumerator.
    return QStringLiteral("user");
}

std::optional<ChatTurn::Role> ChatTurn::roleFromRawValue(const QString& raw) {
    if (raw == QLatin1String("user")) return Role::user;
    if (raw == QLatin1String("assistant")) return Role::assistant;
    return std::nullopt;
}
