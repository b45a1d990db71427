/*
 * Holds a fixed table of subject ids with their labels and looks labels up in it. The table is
 * built on the first call, and both functions read that same list.
 */
#include "profile/SubjectCatalog.h"

const std::vector<NativeSelectableSubject>& nativeSubjectCatalog() {
    // A local static is initialised once even when several threads call at the same time, and the
    // reference returned stays valid until the program exits.
    static const std::vector<NativeSelectableSubject> catalog = [] {
        // Row order is what callers see. Keep ids unique: the lookup stops at the first match, so
        // a second row with the same id would never supply its label.
        const std::pair<const char*, const char*> rows[] = {
            {"biology", "Biology"},
            {"chemistry", "Chemistry"},
            {"physics", "Physics"},
            {"math_aa", "Math AA"},
            {"math_ai", "Math AI"},
            {"history", "History"},
            {"english_ll", "English A: Lang & Lit"},
            {"english_lit", "English A: Literature"},
            {"english_b", "English B"},
            {"spanish_ll", "Spanish A: Lang & Lit"},
            {"spanish_lit", "Spanish A: Literature"},
            {"spanish_b", "Spanish B"},
            {"business", "Business"},
            {"economics", "Economics"},
            {"psychology", "Psychology"},
            {"ess", "ESS"},
            {"visual_arts", "Visual Arts"},
            {"global_politics", "Global Politics"},
            {"geography", "Geography"},
            {"computer_science", "Computer Science"},
            {"sehs", "Sports, Exercise & Health Science"},
            {"film", "Film"},
            {"philosophy", "Philosophy"},
            {"theatre", "Theatre"},
            {"music", "Music"},
            {"sca", "Social & Cultural Anthropology"},
        };
        std::vector<NativeSelectableSubject> list;
        for (const auto& [id, label] : rows)
            list.push_back({QString::fromLatin1(id), QString::fromUtf8(label)});
        return list;
    }();
    return catalog;
}

std::optional<QString> subjectCatalogLabel(const QString& id) {
    for (const auto& subject : nativeSubjectCatalog()) {
        if (subject.id == id) return subject.label;
    }
    // An unknown id gives nullopt, not an empty label, which lets profileSubjectLabel go on to its
    // own fallbacks.
    return std::nullopt;
}
