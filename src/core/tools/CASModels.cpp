/*
 * Decodes the service's CAS replies into value structs and maps CASStrand to and from its wire
 * strings. rawValue holds the only table of those strings; the reverse lookup searches it, so the
 * two directions cannot drift apart. Decoded projects and experiences keep their strands as plain
 * strings, so a strand unknown to the enum is not rejected while decoding.
 */
#include "tools/CASModels.h"

#include <QJsonArray>

namespace cas {

QString rawValue(CASStrand strand) {
    // Without a default case, the compiler can warn when a new strand is not handled here.
    switch (strand) {
        case CASStrand::creativity:
            return QStringLiteral("creativity");
        case CASStrand::activity:
            return QStringLiteral("activity");
        case CASStrand::service:
            return QStringLiteral("service");
    }
    // Reached only by a value outside the three enumerators.
    return {};
}

// The match is exact, so "Service" finds nothing. A new strand must also join allStrands, or it is
// never found here.
std::optional<CASStrand> strandFromRawValue(const QString& raw) {
    for (const CASStrand strand : allStrands) {
        if (rawValue(strand) == raw) {
            return strand;
        }
    }
    return std::nullopt;
}

// "service" becomes "Service"; the letters after the first keep their case.
QString label(const QString& raw) {
    if (raw.isEmpty()) {
        return raw;
    }
    return raw.left(1).toUpper() + raw.mid(1);
}

}  // namespace cas

namespace {

// Integers only: a fraction, a string or a null in the list fails the whole reply.
std::vector<qint64> integerList(const common::JsonReader& json, const QString& key) {
    const QJsonArray values = json.array(key);
    std::vector<qint64> numbers;
    numbers.reserve(static_cast<size_t>(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        // The second argument names the element for error reports: the third entry of "suggested"
        // is the reader's own path followed by .suggested[2].
        numbers.push_back(common::JsonReader::toInteger(
            values.at(i), json.path() + u'.' + key + u'[' + QString::number(i) + u']'));
    }
    return numbers;
}

}  // namespace

CASProject CASProject::decode(const common::JsonReader& json) {
    // The values go in by position, so their order must match the struct's; only the last four may
    // be absent.
    return CASProject{json.string(QStringLiteral("id")),
                      json.string(QStringLiteral("title")),
                      json.stringList(QStringLiteral("strands")),
                      json.string(QStringLiteral("stage")),
                      json.string(QStringLiteral("start_date")),
                      json.optString(QStringLiteral("end_date")),
                      json.optString(QStringLiteral("collaborators")),
                      json.optString(QStringLiteral("outcome")),
                      json.optString(QStringLiteral("description"))};
}

CASProjectsEnvelope CASProjectsEnvelope::decode(const common::JsonReader& json) {
    return CASProjectsEnvelope{json.list<CASProject>(QStringLiteral("projects"))};
}

CASExperience CASExperience::decode(const common::JsonReader& json) {
    return CASExperience{json.string(QStringLiteral("id")),
                         json.string(QStringLiteral("title")),
                         json.string(QStringLiteral("strand")),
                         integerList(json, QStringLiteral("learning_outcomes")),
                         json.string(QStringLiteral("start_date")),
                         json.string(QStringLiteral("status")),
                         json.optString(QStringLiteral("description"))};
}

CASExperienceEnvelope CASExperienceEnvelope::decode(const common::JsonReader& json) {
    return CASExperienceEnvelope{json.decode<CASExperience>(QStringLiteral("experience"))};
}

CASSuggestion CASSuggestion::decode(const common::JsonReader& json) {
    return CASSuggestion{integerList(json, QStringLiteral("suggested")),
                         json.string(QStringLiteral("rationale"))};
}
