#pragma once

#include "common/PageFacingError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace common {

// A decoding failure: a required key absent or null, a value of the wrong type, or a
// document that is no JSON at all. `path()` names where it happened ("mission.steps[2].id").
// A page shows the system's own sentence for an answer it could not read, never the path.
class JsonDecodeError : public PageFacingError {
public:
    JsonDecodeError(const QString& path, const QString& problem);
    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] const QString& problem() const { return m_problem; }
    [[nodiscard]] QString pageText() const override { return QString::fromUtf16(undecodableAnswerText); }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_path;
    QString m_problem;
    std::string m_what;
};

// Strict reader of one JSON object for the wire models:
// - a required key that is absent or null throws;
// - an optional key that is absent or null reads as empty;
// - a value of the wrong type throws, in optional fields too;
// - a number with a fraction is no integer; whole numbers keep all 64 bits;
// - documents are standard JSON (common/StandardJson), nothing more lenient;
// - keys that a model does not ask for are ignored.
class JsonReader {
public:
    // Throws unless `value` is an object.
    explicit JsonReader(const QJsonValue& value, QString path = {});

    // Parses a whole document whose top level must be an object.
    [[nodiscard]] static JsonReader fromDocument(const QByteArray& json);

    [[nodiscard]] bool has(const QString& key) const;  // present and not null
    [[nodiscard]] const QJsonObject& object() const { return m_object; }
    [[nodiscard]] const QString& path() const { return m_path; }

    [[nodiscard]] QString string(const QString& key) const;
    [[nodiscard]] std::optional<QString> optString(const QString& key) const;
    [[nodiscard]] qint64 integer(const QString& key) const;
    [[nodiscard]] std::optional<qint64> optInteger(const QString& key) const;
    [[nodiscard]] double number(const QString& key) const;
    [[nodiscard]] std::optional<double> optNumber(const QString& key) const;
    [[nodiscard]] bool boolean(const QString& key) const;
    [[nodiscard]] std::optional<bool> optBoolean(const QString& key) const;
    [[nodiscard]] JsonReader reader(const QString& key) const;
    [[nodiscard]] std::optional<JsonReader> optReader(const QString& key) const;
    [[nodiscard]] QJsonArray array(const QString& key) const;
    [[nodiscard]] std::optional<QJsonArray> optArray(const QString& key) const;
    [[nodiscard]] std::vector<QString> stringList(const QString& key) const;
    [[nodiscard]] std::optional<std::vector<QString>> optStringList(const QString& key) const;
    // Any JSON value, unchecked (null when absent).
    [[nodiscard]] QJsonValue raw(const QString& key) const { return m_object.value(key); }

    // The optional read the field's own type asks for (string, integer, number or Boolean), so
    // a record of optional fields reads each one the same way and cannot pick the wrong kind.
    template <class T>
    void readOptional(const QString& key, std::optional<T>& field) const {
        if constexpr (std::is_same_v<T, QString>) {
            field = optString(key);
        } else if constexpr (std::is_same_v<T, bool>) {
            field = optBoolean(key);
        } else if constexpr (std::is_same_v<T, qint64>) {
            field = optInteger(key);
        } else if constexpr (std::is_same_v<T, double>) {
            field = optNumber(key);
        } else {
            static_assert(sizeof(T) == 0, "no optional read for this type");
        }
    }

    // A nested model with `static T decode(const JsonReader&)`.
    template <class T>
    [[nodiscard]] T decode(const QString& key) const {
        return T::decode(reader(key));
    }
    template <class T>
    [[nodiscard]] std::optional<T> optDecode(const QString& key) const {
        if (!has(key)) return std::nullopt;
        return T::decode(reader(key));
    }
    template <class T>
    [[nodiscard]] std::vector<T> list(const QString& key) const {
        return decodeList<T>(array(key), childPath(key));
    }
    template <class T>
    [[nodiscard]] std::optional<std::vector<T>> optList(const QString& key) const {
        if (!has(key)) return std::nullopt;
        return decodeList<T>(array(key), childPath(key));
    }

    template <class T>
    [[nodiscard]] static std::vector<T> decodeList(const QJsonArray& items, const QString& path) {
        std::vector<T> result;
        result.reserve(static_cast<size_t>(items.size()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            result.push_back(T::decode(JsonReader(items.at(i), elementPath(path, i))));
        }
        return result;
    }

    // Reading of single values, shared with array elements.
    [[nodiscard]] static QString toString(const QJsonValue& value, const QString& path);
    [[nodiscard]] static qint64 toInteger(const QJsonValue& value, const QString& path);
    [[nodiscard]] static double toNumber(const QJsonValue& value, const QString& path);
    [[nodiscard]] static bool toBoolean(const QJsonValue& value, const QString& path);

private:
    [[nodiscard]] QJsonValue required(const QString& key) const;
    [[nodiscard]] std::optional<QJsonValue> optional(const QString& key) const;
    [[nodiscard]] QString childPath(const QString& key) const;
    [[nodiscard]] static QString elementPath(const QString& path, qsizetype index);

    QJsonObject m_object;
    QString m_path;
};

}  // namespace common
