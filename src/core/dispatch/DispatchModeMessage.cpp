#include "dispatch/DispatchModeService.h"

#include <QJsonDocument>

#include <type_traits>

// The message record on its own, so it can be checked without the rest of the service.

namespace {

template <class T>
bool readOptional(const QJsonObject& object, const QString& key, std::optional<T>& field) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return true;
    if constexpr (std::is_same_v<T, bool>) {
        if (!value.isBool()) return false;
        field = value.toBool();
    } else {
        if (!value.isString()) return false;
        field = value.toString();
    }
    return true;
}

}  // namespace

std::optional<DispatchModeService::Message> DispatchModeService::Message::decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isString()) return std::nullopt;
    Message message;
    message.type = type.toString();
    const bool valid = readOptional(object, QStringLiteral("code"), message.code) &&
                       readOptional(object, QStringLiteral("title"), message.title) &&
                       readOptional(object, QStringLiteral("detail"), message.detail) &&
                       readOptional(object, QStringLiteral("active"), message.active) &&
                       readOptional(object, QStringLiteral("paired"), message.paired) &&
                       readOptional(object, QStringLiteral("lastEvent"), message.lastEvent) &&
                       readOptional(object, QStringLiteral("scrivaneVisible"), message.scrivaneVisible);
    if (!valid) return std::nullopt;
    return message;
}

QJsonObject DispatchModeService::Message::toJson() const {
    QJsonObject object{{QStringLiteral("type"), type}};
    if (code) object.insert(QStringLiteral("code"), *code);
    if (title) object.insert(QStringLiteral("title"), *title);
    if (detail) object.insert(QStringLiteral("detail"), *detail);
    if (active) object.insert(QStringLiteral("active"), *active);
    if (paired) object.insert(QStringLiteral("paired"), *paired);
    if (lastEvent) object.insert(QStringLiteral("lastEvent"), *lastEvent);
    if (scrivaneVisible) object.insert(QStringLiteral("scrivaneVisible"), *scrivaneVisible);
    return object;
}

