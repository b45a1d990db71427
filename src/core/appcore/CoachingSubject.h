#pragma once

#include <QString>

#include <array>
#include <optional>

// The subject the student is writing for; the raw value of each case is its name.
enum class CoachingSubject {
    general,
    biology,
    chemistry,
    physics,
    mathAA,
    mathAI,
    history,
    englishLangLit,
    englishLit,
    englishB,
    spanishLangLit,
    spanishLit,
    spanishB,
    business,
    economics,
    psychology,
    ess,
    visualArts,
    globalPolitics,
    geography,
    computerScience,
    sehs,
    film,
    philosophy,
    theatre,
    music,
    sca,
    tok,
    extendedEssay,
};

namespace CoachingSubjects {

// Every subject, in the order the subject picker lists them.
[[nodiscard]] const std::array<CoachingSubject, 29>& allCases();

[[nodiscard]] QString rawValue(CoachingSubject subject);
[[nodiscard]] QString label(CoachingSubject subject);
// The sentence that tailors the coaching prompt; none for general.
[[nodiscard]] std::optional<QString> promptContext(CoachingSubject subject);
[[nodiscard]] std::optional<CoachingSubject> fromRawValue(const QString& raw);

}  // namespace CoachingSubjects
