/*
 * Maps each coaching subject to its stored name, its display label and the sentence that tailors
 * the prompt. One constant table drives the names, labels, listing and reverse lookup, so these
 * cannot drift apart. The table's order carries meaning: lookups by subject use the enumerator as
 * an index, and allCases() returns the rows in the same sequence. Only promptContext() holds text
 * of its own, for the subjects that need special wording.
 */
#include "appcore/CoachingSubject.h"

namespace CoachingSubjects {

namespace {

// `raw` is the identifier that settings store and fromRawValue() matches, so it must stay stable;
// `label` is display text and also goes into the prompt.
struct SubjectInfo {
    CoachingSubject subject;
    const char* raw;
    const char* label;
};

// The rows must follow the enum's order exactly, or infoOf() returns another subject's texts. A
// new subject needs an enumerator, a row at the same position and a higher count here and in
// allCases(). A row too many fails to compile, but a missing one leaves a last entry with null
// texts.
constexpr std::array<SubjectInfo, 29> table{{
    {CoachingSubject::general, "general", "General / Other"},
    {CoachingSubject::biology, "biology", "Biology"},
    {CoachingSubject::chemistry, "chemistry", "Chemistry"},
    {CoachingSubject::physics, "physics", "Physics"},
    {CoachingSubject::mathAA, "mathAA", "Math: Analysis & Approaches"},
    {CoachingSubject::mathAI, "mathAI", "Math: Applications & Interpretation"},
    {CoachingSubject::history, "history", "History"},
    {CoachingSubject::englishLangLit, "englishLangLit", "English A: Lang & Lit"},
    {CoachingSubject::englishLit, "englishLit", "English A: Literature"},
    {CoachingSubject::englishB, "englishB", "English B"},
    {CoachingSubject::spanishLangLit, "spanishLangLit", "Spanish A: Lang & Lit"},
    {CoachingSubject::spanishLit, "spanishLit", "Spanish A: Literature"},
    {CoachingSubject::spanishB, "spanishB", "Spanish B"},
    {CoachingSubject::business, "business", "Business Management"},
    {CoachingSubject::economics, "economics", "Economics"},
    {CoachingSubject::psychology, "psychology", "Psychology"},
    {CoachingSubject::ess, "ess", "Environmental Systems & Societies"},
    {CoachingSubject::visualArts, "visualArts", "Visual Arts"},
    {CoachingSubject::globalPolitics, "globalPolitics", "Global Politics"},
    {CoachingSubject::geography, "geography", "Geography"},
    {CoachingSubject::computerScience, "computerScience", "Computer Science"},
    {CoachingSubject::sehs, "sehs", "Sports, Exercise & Health Science"},
    {CoachingSubject::film, "film", "Film"},
    {CoachingSubject::philosophy, "philosophy", "Philosophy"},
    {CoachingSubject::theatre, "theatre", "Theatre"},
    {CoachingSubject::music, "music", "Music"},
    {CoachingSubject::sca, "sca", "Social & Cultural Anthropology"},
    {CoachingSubject::tok, "tok", "Theory of Knowledge"},
    {CoachingSubject::extendedEssay, "extendedEssay", "Extended Essay"},
}};

// Biology, for example, has the value 1 and gets the second row. There is no range check, so the
// argument must be a declared enumerator and not a number cast from outside.
const SubjectInfo& infoOf(CoachingSubject subject) {
    // The table is in declaration order, so the enumerator is its index.
    return table[static_cast<size_t>(subject)];
}

}  // namespace

const std::array<CoachingSubject, 29>& allCases() {
    // Built from the table on the first call and kept for the whole run, so the returned reference
    // stays valid.
    static const std::array<CoachingSubject, 29> cases = [] {
        std::array<CoachingSubject, 29> result{};
        for (size_t i = 0; i < table.size(); ++i) result[i] = table[i].subject;
        return result;
    }();
    return cases;
}

QString rawValue(CoachingSubject subject) {
    return QString::fromLatin1(infoOf(subject).raw);
}

QString label(CoachingSubject subject) {
    return QString::fromUtf8(infoOf(subject).label);
}

// Takes one of three paths: nothing for general, fixed sentences for the two subjects with
// conventions of their own, and a sentence built around the label for the rest.
std::optional<QString> promptContext(CoachingSubject subject) {
    switch (subject) {
        case CoachingSubject::general:
            return std::nullopt;
        case CoachingSubject::tok:
            return QStringLiteral(
                "The student is writing IB Theory of Knowledge (TOK). Prefer TOK conventions: knowledge "
                "questions, "
                "AOKs/WOKs, and claims grounded in examples.");
        case CoachingSubject::extendedEssay:
            return QStringLiteral(
                "The student is writing an IB Extended Essay. Prefer EE conventions: research question "
                "focus, "
                "argument structure, and academic citation discipline.");
        // Biology gives "The student is writing for IB Biology. Tailor tips to that subject's
        // expectations, ...". A newly added subject lands here without a compiler warning, so its
        // label has to read well in that sentence.
        default:
            return QStringLiteral("The student is writing for IB ") + label(subject) +
                   QStringLiteral(
                       ". Tailor tips to that subject's expectations, vocabulary, and assessment conventions "
                       "(e.g. "
                       "IA / coursework).");
    }
}

// Searches the table from the top for an exact, case-sensitive match: "mathAA" is found, while
// "mathaa" and an empty string give nothing. The caller picks the fallback; AppSettings takes
// general.
std::optional<CoachingSubject> fromRawValue(const QString& raw) {
    for (const SubjectInfo& info : table) {
        if (raw == QLatin1String(info.raw)) return info.subject;
    }
    return std::nullopt;
}

}  // namespace CoachingSubjects
