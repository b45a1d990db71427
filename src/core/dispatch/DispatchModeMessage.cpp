/*
 * Turns phone-link messages from JSON bytes into a struct and back. Decoding checks the type first
 * and then copies the known optional fields, so unknown keys are ignored and one field of the
 * wrong type rejects the whole message. Encoding builds the object in toJson and writes it in
 * compact form, which puts no line break into the line.
 */
#include "dispatch/DispatchModeMessage.h"

#include "common/JsonReader.h"

#include <QJsonDocument>

std::optional<DispatchModeMessage> DispatchModeMessage::decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    // A missing key gives an undefined value, which is no string either, so one test covers both
    // cases. An empty string passes.
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isString()) return std::nullopt;
    DispatchModeMessage message;
    message.type = type.toString();
    const common::JsonReader reader(object);
    try {
        reader.readOptional(QStringLiteral("code"), message.code);
        reader.readOptional(QStringLiteral("title"), message.title);
        reader.readOptional(QStringLiteral("detail"), message.detail);
        reader.readOptional(QStringLiteral("active"), message.active);
        reader.readOptional(QStringLiteral("paired"), message.paired);
        reader.readOptional(QStringLiteral("lastEvent"), message.lastEvent);
        reader.readOptional(QStringLiteral("scrivaneVisible"), message.scrivaneVisible);
    } catch (const common::JsonDecodeError&) {
        return std::nullopt;
    }
    return message;
}

QJsonObject DispatchModeMessage::toJson() const {
    QJsonObject object{{QStringLiteral("type"), type}};
    // The tests ask whether a value is there, not what it is: active = false is written as false,
    // while an unset active leaves no key.
    if (code) object.insert(QStringLiteral("code"), *code);
    if (title) object.insert(QStringLiteral("title"), *title);
    if (detail) object.insert(QStringLiteral("detail"), *detail);
    if (active) object.insert(QStringLiteral("active"), *active);
    if (paired) object.insert(QStringLiteral("paired"), *paired);
    if (lastEvent) object.insert(QStringLiteral("lastEvent"), *lastEvent);
    if (scrivaneVisible) object.insert(QStringLiteral("scrivaneVisible"), *scrivaneVisible);
    return object;
}

QByteArray DispatchModeMessage::encode() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}
