/*
 * Takes typed values out of a JSON object and throws JsonDecodeError, with the path of the value
 * at fault, when one is missing or of another type. A getter looks its key up through required or
 * optional, then hands the value and its childPath to a static converter. Nested readers carry
 * their path along, so an error further down names the whole way, such as "owner.name". The
 * getters that begin with "opt" give nothing for a missing key or a null, but still throw on a
 * wrong type.
 */
#include "common/JsonReader.h"

#include "common/Numbers.h"
#include "common/StandardJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <cmath>

namespace common {

namespace {

QString typeName(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Null:
            return QStringLiteral("null");
        case QJsonValue::Bool:
            return QStringLiteral("a Boolean");
        case QJsonValue::Double:
            return QStringLiteral("a number");
        case QJsonValue::String:
            return QStringLiteral("a string");
        case QJsonValue::Array:
            return QStringLiteral("an array");
        case QJsonValue::Object:
            return QStringLiteral("an object");
        case QJsonValue::Undefined:
            break;
    }
    return QStringLiteral("nothing");
}

// Never returns, so the callers can use the value right after their check.
[[noreturn]] void wrongType(const QString& path, const char* expected, const QJsonValue& got) {
    throw JsonDecodeError(
        path, QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), typeName(got)));
}

}  // namespace

// An empty path means the outermost value, which the message calls "top level".
JsonDecodeError::JsonDecodeError(const QString& path, const QString& problem)
    : m_path(path),
      m_problem(problem),
      m_what(QStringLiteral("JSON decoding failed at %1: %2")
                 .arg(path.isEmpty() ? QStringLiteral("top level") : path, problem)
                 .toStdString()) {}

JsonReader::JsonReader(const QJsonValue& value, QString path) : m_path(std::move(path)) {
    // The check uses m_path because `path` has already been moved from.
    if (!value.isObject()) wrongType(m_path, "an object", value);
    m_object = value.toObject();
}

JsonReader JsonReader::fromDocument(const QByteArray& json) {
    QString problem;
    const std::optional<QJsonDocument> document = parseStandardJson(json, &problem);
    if (!document) throw JsonDecodeError({}, QStringLiteral("not valid JSON (%1)").arg(problem));
    if (!document->isObject()) throw JsonDecodeError({}, QStringLiteral("expected an object"));
    // The path stays empty here, so the keys of the outermost object appear in errors without a
    // prefix.
    return JsonReader(document->object());
}

// A null counts as absent, just as in optional; the type is not looked at.
bool JsonReader::has(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    return !value.isUndefined() && !value.isNull();
}

// A missing key and a null get different messages. The type is left to the converters.
QJsonValue JsonReader::required(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined()) throw JsonDecodeError(childPath(key), QStringLiteral("required key is missing"));
    if (value.isNull()) throw JsonDecodeError(childPath(key), QStringLiteral("required value is null"));
    return value;
}

std::optional<QJsonValue> JsonReader::optional(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    return value;
}

// "name" inside "owner" gives "owner.name"; at the top level there is no leading dot.
QString JsonReader::childPath(const QString& key) const {
    return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
}

// For elements of an array: "tags" and 2 give "tags[2]", counted from zero.
QString JsonReader::elementPath(const QString& path, qsizetype index) {
    return path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

// The converters take a bare value and its path, so they serve array elements as well as keys.
QString JsonReader::toString(const QJsonValue& value, const QString& path) {
    if (!value.isString()) wrongType(path, "a string", value);
    return value.toString();
}

qint64 JsonReader::toInteger(const QJsonValue& value, const QString& path) {
    if (!value.isDouble()) wrongType(path, "an integer", value);
    // Whole numbers written without fraction or exponent arrive as 64-bit integers: read them
    // as such, since a double loses digits past 2^53.
    const QVariant variant = value.toVariant();
    // Read as a double, 9007199254740993 (2^53 + 1) would come out as 9007199254740992.
    if (variant.typeId() == QMetaType::LongLong) return variant.toLongLong();
    // Out here only numbers written with a fraction or an exponent, or too large for 64 bits.
    const double number = value.toDouble();
    const std::optional<qint64> whole = wholeNumber(number);
    // A number that is not whole is refused rather than rounded.
    if (!whole) throw JsonDecodeError(path, QStringLiteral("%1 is not an integer").arg(number));
    return *whole;
}

// Whole numbers pass too, since JSON has a single number type.
double JsonReader::toNumber(const QJsonValue& value, const QString& path) {
    if (!value.isDouble()) wrongType(path, "a number", value);
    return value.toDouble();
}

bool JsonReader::toBoolean(const QJsonValue& value, const QString& path) {
    if (!value.isBool()) wrongType(path, "a Boolean", value);
    return value.toBool();
}

QString JsonReader::string(const QString& key) const {
    return toString(required(key), childPath(key));
}

// The pattern of all the optional getters: absence is settled first, so the converter sees only
// real values and its error means a wrong type.
std::optional<QString> JsonReader::optString(const QString& key) const {
    const auto value = optional(key);
    if (!value) return std::nullopt;
    return toString(*value, childPath(key));
}

qint64 JsonReader::integer(const QString& key) const {
    return toInteger(required(key), childPath(key));
}

std::optional<qint64> JsonReader::optInteger(const QString& key) const {
    const auto value = optional(key);
    if (!value) return std::nullopt;
    return toInteger(*value, childPath(key));
}

double JsonReader::number(const QString& key) const {
    return toNumber(required(key), childPath(key));
}

std::optional<double> JsonReader::optNumber(const QString& key) const {
    const auto value = optional(key);
    if (!value) return std::nullopt;
    return toNumber(*value, childPath(key));
}

bool JsonReader::boolean(const QString& key) const {
    return toBoolean(required(key), childPath(key));
}

std::optional<bool> JsonReader::optBoolean(const QString& key) const {
    const auto value = optional(key);
    if (!value) return std::nullopt;
    return toBoolean(*value, childPath(key));
}

// The constructor checks that the value is an object and reports a mismatch under the child's
// path.
JsonReader JsonReader::reader(const QString& key) const {
    return JsonReader(required(key), childPath(key));
}

std::optional<JsonReader> JsonReader::optReader(const QString& key) const {
    const auto value = optional(key);
    if (!value) return std::nullopt;
    return JsonReader(*value, childPath(key));
}

// Only the array itself is checked. Its elements may be of any type and still have to go through a
// converter.
QJsonArray JsonReader::array(const QString& key) const {
    const QJsonValue value = required(key);
    if (!value.isArray()) wrongType(childPath(key), "an array", value);
    return value.toArray();
}

std::optional<QJsonArray> JsonReader::optArray(const QString& key) const {
    const auto value = optional(key);
    if (!value) return std::nullopt;
    if (!value->isArray()) wrongType(childPath(key), "an array", *value);
    return value->toArray();
}

namespace {
// The first element that is no string ends the whole list with an error: a number in second place
// of "tags" is reported at "tags[1]".
std::vector<QString> stringsOf(const QJsonArray& items, const QString& path) {
    std::vector<QString> result;
    result.reserve(static_cast<size_t>(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        result.push_back(JsonReader::toString(
            items.at(i), path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']')));
    }
    return result;
}
}  // namespace

std::vector<QString> JsonReader::stringList(const QString& key) const {
    return stringsOf(array(key), childPath(key));
}

// A missing key or a null gives nothing, while an empty array gives an empty list, so callers can
// tell the two apart.
std::optional<std::vector<QString>> JsonReader::optStringList(const QString& key) const {
    const auto items = optArray(key);
    if (!items) return std::nullopt;
    return stringsOf(*items, childPath(key));
}

}  // namespace common
