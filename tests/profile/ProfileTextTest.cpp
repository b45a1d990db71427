// The pure rules behind the profile pages: subject labels, dates, ATL skills, display names
// and summary figures.
#include "profile/NativeATLSkill.h"
#include "profile/NativeProfilePageModel.h"
#include "profile/ProfileText.h"
#include "profile/SubjectCatalog.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include "common/Clock.h"

namespace {

// Fills in just the fields that the label, score and summary rules under test depend on.
NativeProfileReview review(const QString& subject, double pct,
                           std::vector<NativeProfileCriterion> criteria = {}) {
    NativeProfileReview r;
    r.subject = subject;
    r.pct = pct;
    r.criteria = std::move(criteria);
    return r;
}

// Catalog keys match with their case, while the core components match in any case. So "math_aa"
// finds the catalog's "Math AA", but "MATH_AA" misses it and is only made readable, as "Math Aa".
TEST(SubjectLabels, CatalogFirstThenCoreComponentsThenReadableKey) {
    EXPECT_EQ(nativeSubjectCatalog().size(), 26u);
    EXPECT_EQ(nativeSubjectCatalog().front().id, QStringLiteral("biology"));
    EXPECT_EQ(nativeSubjectCatalog().back().label, QStringLiteral("Social & Cultural Anthropology"));
    const std::pair<const char*, const char*> rows[] = {
        {"math_aa", "Math AA"},
        {"Biology", "Biology"},
        {"TOK", "Theory of Knowledge"},
        {"tok", "Theory of Knowledge"},
        {"EE", "Extended Essay"},
        {"Cas", "CAS"},
        {"design_tech", "Design Tech"},
        {"MATH_AA", "Math Aa"},
        {"sehs", "Sports, Exercise & Health Science"},
        {"", ""},
    };
    for (const auto& [key, label] : rows) {
        EXPECT_EQ(profileSubjectLabel(QString::fromUtf8(key)), QString::fromUtf8(label)) << key;
    }
    // The catalog lookup alone finds neither of these; profileSubjectLabel gets their labels from
    // its later steps.
    EXPECT_FALSE(subjectCatalogLabel(QStringLiteral("BIOLOGY")));
    EXPECT_FALSE(subjectCatalogLabel(QStringLiteral("tok")));
}

// A date without a time is a local day and is not shifted by the zone: read as midnight UTC,
// 2025-03-14 would show as the 13th in New York. The zone and the default locale are shared by the
// whole process, so the checks are all EXPECT, which lets a failing one still reach the resets at
// the end.
TEST(ProfileDates, ParsedInstantsAndLocalDaysFormatShortAndOthersStayAsTheyCame) {
    common::Clock::setTimeZoneForTesting(QTimeZone(QByteArrayLiteral("America/New_York")));
    // In the reader's own order: a British reader puts the day first.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(profileDate(QStringLiteral("2025-03-14")), QStringLiteral("14 Mar 2025"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(profileDate(QStringLiteral("2025-03-14")), QStringLiteral("Mar 14, 2025"));
    // 02:00 UTC is still the 13th in New York.
    EXPECT_EQ(profileDate(QStringLiteral("2025-03-14T02:00:00Z")), QStringLiteral("Mar 13, 2025"));
    // Fractional seconds are accepted, and 09:30 UTC is 05:30 in New York, still the 14th.
    EXPECT_EQ(profileDate(QStringLiteral("2025-03-14T09:30:00.250Z")), QStringLiteral("Mar 14, 2025"));
    EXPECT_EQ(profileDate(QStringLiteral("14/03/2025")), QStringLiteral("14/03/2025"));
    EXPECT_EQ(profileDate(QString()), QString());
    QLocale::setDefault(QLocale::c());
    common::Clock::resetForTesting();
}

// The first matching pattern wins: "Presentation" alone is communication, but "Mathematical
// presentation" is thinking, so the thinking patterns have to be tried earlier. Case is ignored,
// and a name that matches nothing maps to no skill.
TEST(ATLSkills, CriterionNamesMapInPatternOrder) {
    const std::pair<const char*, std::optional<NativeATLSkill>> rows[] = {
        {"Research question", NativeATLSkill::research},
        {"Data analysis", NativeATLSkill::thinking},
        {"Mathematical presentation", NativeATLSkill::thinking},
        {"Presentation", NativeATLSkill::communication},
        {"Personal engagement", NativeATLSkill::selfManagement},
        {"METHODOLOGY", NativeATLSkill::research},
        {"Grammar", std::nullopt},
    };
    for (const auto& [name, skill] : rows)
        EXPECT_EQ(nativeATLSkill(QString::fromLatin1(name)), skill) << name;
    // Unlike criterion names, raw values must match in case.
    EXPECT_EQ(NativeATLSkills::fromRawValue(QStringLiteral("Thinking Skills")), NativeATLSkill::thinking);
    EXPECT_FALSE(NativeATLSkills::fromRawValue(QStringLiteral("thinking skills")));
}

TEST(ATLSkills, ScoresAverageCriteriaCapAtFourAndSocialGrowsWithBreadth) {
    // Without reviews the map still holds all five skills, each at zero, so callers can use at()
    // on it.
    EXPECT_EQ(nativeATLScores({}).size(), 5u);
    for (const auto& [skill, score] : nativeATLScores({})) EXPECT_EQ(score, 0.0);

    // Each criterion is scaled to four points and averaged within its skill: Analysis 6/8 and
    // Evaluation 3/4 both give 3, so thinking is 3.0. Engagement at -2/8 gives -1, as there is a
    // cap at the top but no floor. Grammar belongs to no skill and affects nothing.
    const auto mixed = nativeATLScores({review("biology", 70,
                                               {{"Analysis", 6, 8},
                                                {"Evaluation", 3, 4},
                                                {"Research design", 9, 8},
                                                {"Structure", 5, 0},
                                                {"Grammar", 1, 8},
                                                {"Engagement", -2, 8}})});
    EXPECT_DOUBLE_EQ(mixed.at(NativeATLSkill::thinking), 3.0);
    EXPECT_DOUBLE_EQ(mixed.at(NativeATLSkill::research), 4.0);       // 9 of 8 still caps
    EXPECT_DOUBLE_EQ(mixed.at(NativeATLSkill::communication), 0.0);  // scoreMax 0 is skipped
    EXPECT_DOUBLE_EQ(mixed.at(NativeATLSkill::selfManagement), -1.0);
    EXPECT_DOUBLE_EQ(mixed.at(NativeATLSkill::social), 1.32);

    // The social figures fit 0.32 for each review plus 1 for each distinct subject, capped at 4.
    // One review gives 1.32, five in one subject 1.6 + 1 = 2.6, and three in three subjects 0.96 +
    // 3 = 3.96. A fourth review would make 4.28, which is cut to 4.
    std::vector<NativeProfileReview> fiveInOne(5, review("history", 50));
    EXPECT_DOUBLE_EQ(nativeATLScores(fiveInOne).at(NativeATLSkill::social), 2.6);
    EXPECT_NEAR(nativeATLScores({review("a", 1), review("b", 1), review("c", 1)}).at(NativeATLSkill::social),
                3.96, 1e-9);
    EXPECT_DOUBLE_EQ(nativeATLScores({review("a", 1), review("b", 1), review("c", 1), review("c", 1)})
                         .at(NativeATLSkill::social),
                     4.0);
}

// The score is rounded to an index from 0 to 4. The 2.5 row tells rounding halves up from rounding
// to even: it must become 3, "Practitioner", not 2, "Working". Scores of -1 and 9 are clamped to
// the first and last level.
TEST(ATLSkills, LevelsRoundHalvesUpAndClamp) {
    const std::pair<double, const char*> rows[] = {
        {-1, "Unaware"},       {0.49, "Unaware"},     {0.5, "Aware"},  {1.49, "Aware"}, {1.5, "Working"},
        {2.5, "Practitioner"}, {3.0, "Practitioner"}, {3.5, "Expert"}, {9, "Expert"}};
    for (const auto& [score, level] : rows)
        EXPECT_EQ(nativeATLLevel(score), QString::fromLatin1(level)) << score;
}

// A username without letters, such as "12345", is passed over for the part of the email before the
// @. Underscores and dots both separate words, and capitalising must also work beyond ASCII, as in
// "Élodie". When neither source has letters a generic name is used.
TEST(ProfileDisplayName, UsernameWithLettersElseTheEmailsLocalPart) {
    const std::tuple<std::optional<QString>, const char*, const char*> rows[] = {
        {QStringLiteral("mai_linh"), "x@y.z", "Mai Linh"},
        {QStringLiteral("12345"), "first.last@school.org", "First Last"},
        {QStringLiteral("12345"), "12345@school.org", "IB student"},
        {std::nullopt, "@", "Student"},
        {QString(), "jo_ann.lee@x.org", "Jo Ann Lee"},
        {QStringLiteral("élodie"), "x@y", "Élodie"},
    };
    for (const auto& [username, email, name] : rows) {
        NativeAccount account;
        account.username = username;
        account.email = QString::fromUtf8(email);
        EXPECT_EQ(profileDisplayName(account), QString::fromUtf8(name)) << email;
    }
}

// Both averages end in a half, and rounding to even would fail them: 72.5 must give 73, and 70
// with 71 averages 70.5 and must give 71. With no reviews the average is a dash, not 0%. Two
// reviews of one subject count as one subject.
TEST(ProfileSummary, AverageRoundsHalvesUpAndCountsDistinctSubjects) {
    const auto none = NativeProfileSummary::of({});
    EXPECT_EQ(none.averageText(), QStringLiteral("—"));
    EXPECT_EQ(none.historyNote(), QStringLiteral("No submissions yet"));
    EXPECT_EQ(none.subjects, 0);

    EXPECT_EQ(NativeProfileSummary::of({review("a", 72.5)}).historyNote(),
              QStringLiteral("1 submissions · Avg 73%"));
    const auto two = NativeProfileSummary::of({review("a", 70), review("a", 71)});
    EXPECT_EQ(two.averageText(), QStringLiteral("71%"));
    EXPECT_EQ(two.subjects, 1);
    EXPECT_EQ(profilePlansNote(0), QStringLiteral("No study plans yet"));
    EXPECT_EQ(profilePlansNote(1), QStringLiteral("1 active plan"));
    EXPECT_EQ(profilePlansNote(2), QStringLiteral("2 active plans"));
}

}  // namespace
