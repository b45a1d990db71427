/*
 * Turns reviewed work into scores for the approaches-to-learning skills. nativeATLScores() finds
 * the skill of a criterion through nativeATLSkill(), averages the score fractions per skill and
 * scales them to 4; the social score comes from the number of reviews and subjects instead.
 * nativeATLLevel() then puts a word to a score.
 */
#include "profile/NativeATLSkill.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace NativeATLSkills {

const std::array<NativeATLSkill, 5>& allCases() {
    static const std::array<NativeATLSkill, 5> cases{NativeATLSkill::thinking, NativeATLSkill::communication,
                                                     NativeATLSkill::research, NativeATLSkill::selfManagement,
                                                     NativeATLSkill::social};
    return cases;
}

QString rawValue(NativeATLSkill skill) {
    switch (skill) {
        case NativeATLSkill::thinking:
            return QStringLiteral("Thinking Skills");
        case NativeATLSkill::communication:
            return QStringLiteral("Communication Skills");
        case NativeATLSkill::research:
            return QStringLiteral("Research Skills");
        case NativeATLSkill::selfManagement:
            return QStringLiteral("Self-Management Skills");
        case NativeATLSkill::social:
            return QStringLiteral("Social Skills");
    }
    return {};
}

// Searches with rawValue() itself, so both directions share one set of titles; case and spacing
// must match.
std::optional<NativeATLSkill> fromRawValue(const QString& raw) {
    for (const NativeATLSkill skill : allCases()) {
        if (rawValue(skill) == raw) return skill;
    }
    return std::nullopt;
}

}  // namespace NativeATLSkills

std::optional<NativeATLSkill> nativeATLSkill(const QString& criterionName) {
    // Tried in order: "mathematical presentation" is thinking before "presentation" is communication.
    static const std::pair<QRegularExpression, NativeATLSkill> patterns[] = {
        {QRegularExpression(QStringLiteral(
             "research.?design|exploration|research.?question|background|context|source|method")),
         NativeATLSkill::research},
        {QRegularExpression(QStringLiteral(
             "analysis|evaluation|reflection|conclusion|discussion|mathematical.?present|data.?anal")),
         NativeATLSkill::thinking},
        {QRegularExpression(QStringLiteral(
             "communication|mathematical.?comm|language|formal|expression|structure|presentation")),
         NativeATLSkill::communication},
        {QRegularExpression(
             QStringLiteral("personal.?engagement|engagement|planning|organization|process|individual")),
         NativeATLSkill::selfManagement},
    };
    // The patterns are written in lower case, so the name has to be too. They match anywhere in
    // it: "Language Analysis" meets "analysis" before "language" and counts as thinking.
    const QString name = criterionName.toLower();
    for (const auto& [pattern, skill] : patterns) {
        if (pattern.match(name).hasMatch()) return skill;
    }
    return std::nullopt;
}

std::map<NativeATLSkill, double> nativeATLScores(const std::vector<NativeProfileReview>& reviews) {
    std::map<NativeATLSkill, std::pair<double, double>> totals;  // sum, count
    for (const auto& review : reviews) {
        for (const auto& criterion : review.criteria) {
            // The maximum is the divisor below, so a criterion without a positive one is left out
            // of both sum and count.
            if (criterion.scoreMax <= 0) continue;
            const auto skill = nativeATLSkill(criterion.name);
            if (!skill) continue;
            // A skill seen for the first time starts with sum and count at 0, as the map
            // value-initialises a new entry.
            auto& [sum, count] = totals[*skill];
            sum += double(criterion.score) / double(criterion.scoreMax);
            count += 1;
        }
    }
    std::map<NativeATLSkill, double> scores;
    for (const NativeATLSkill skill : NativeATLSkills::allCases()) {
        if (skill == NativeATLSkill::social) continue;
        const auto [sum, count] = totals[skill];
        // 6 of 8 and 3 of 6 give (0.75 + 0.5) / 2 = 0.625, so a score of 2.5. A skill with no
        // counted criterion gets 0 without dividing.
        scores[skill] = count == 0 ? 0.0 : std::min(sum / count * 4.0, 4.0);
    }
    QSet<QString> subjects;
    for (const auto& review : reviews) subjects.insert(review.subject);
    // Three reviews in one subject give 0.24 + 0.25 = 0.49, a score of 1.96; ten in two subjects
    // give 1.3, and 5.2 is capped at 4.
    const double breadth = double(reviews.size()) * 0.08 + double(subjects.size()) * 0.25;
    scores[NativeATLSkill::social] = std::min(breadth * 4.0, 4.0);
    return scores;
}

QString nativeATLLevel(double score) {
    static const char* const names[] = {"Unaware", "Aware", "Working", "Practitioner", "Expert"};
    // std::round takes halves away from zero.
    const double rounded = std::round(score);
    // Keeps the index within the five names: 2.5 rounds to 3, "Practitioner", and a negative score
    // ends at "Unaware".
    const int index = rounded < 0 ? 0 : rounded > 4 ? 4 : int(rounded);
    return QString::fromLatin1(names[index]);
}
