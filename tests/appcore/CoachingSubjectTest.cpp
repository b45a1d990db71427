/*
 * Pins the fixed texts tied to CoachingSubject and LLMProvider: raw values in both directions,
 * labels, the provider description and prompt contexts. Raw values are what AppSettings stores, so
 * renaming one would make a choice saved earlier unreadable.
 */
#include "appcore/CoachingSubject.h"
#include "appcore/LLMProvider.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(CoachingSubject, RawValuesRoundTripAndAreUnique) {
    const auto& all = CoachingSubjects::allCases();
    // Stops the test here on a wrong size, so front() and back() are not called on an empty list.
    // A new subject needs this count and the one on the set raised together.
    ASSERT_EQ(all.size(), 29u);
    EXPECT_EQ(all.front(), CoachingSubject::general);
    EXPECT_EQ(all.back(), CoachingSubject::extendedEssay);
    std::set<QString> raws;
    for (CoachingSubject subject : all) {
        const QString raw = CoachingSubjects::rawValue(subject);
        raws.insert(raw);
        EXPECT_EQ(CoachingSubjects::fromRawValue(raw), subject) << raw.toStdString();
        EXPECT_FALSE(CoachingSubjects::label(subject).isEmpty());
    }
    // A set drops duplicates, so 29 entries mean no two subjects share a raw value.
    EXPECT_EQ(raws.size(), 29u);
    // Neither a text that is no raw value nor a null string is turned into general here; callers
    // get no value and choose the fallback themselves.
    EXPECT_FALSE(CoachingSubjects::fromRawValue(QStringLiteral("Biology")).has_value());
    EXPECT_FALSE(CoachingSubjects::fromRawValue(QString()).has_value());
}

// Whole texts are compared, so any rewording of these prompts must be repeated here. The general
// subject adds no context.
TEST(CoachingSubject, PromptContexts) {
    EXPECT_FALSE(CoachingSubjects::promptContext(CoachingSubject::general).has_value());
    EXPECT_EQ(CoachingSubjects::promptContext(CoachingSubject::mathAA),
              QStringLiteral(
                  "The student is writing for IB Math: Analysis & Approaches. Tailor tips to that "
                  "subject's expectations, vocabulary, and assessment conventions (e.g. IA / coursework)."));
    EXPECT_EQ(CoachingSubjects::promptContext(CoachingSubject::tok),
              QStringLiteral(
                  "The student is writing IB Theory of Knowledge (TOK). Prefer TOK conventions: knowledge "
                  "questions, AOKs/WOKs, and claims grounded in examples."));
    EXPECT_EQ(CoachingSubjects::promptContext(CoachingSubject::extendedEssay),
              QStringLiteral(
                  "The student is writing an IB Extended Essay. Prefer EE conventions: research question "
                  "focus, argument structure, and academic citation discipline."));
    EXPECT_EQ(CoachingSubjects::label(CoachingSubject::sehs),
              QStringLiteral("Sports, Exercise & Health Science"));
}

TEST(LLMProvider, HasOneHostedCase) {
    EXPECT_EQ(LLMProviders::rawValue(LLMProvider::hosted), QStringLiteral("hosted"));
    EXPECT_EQ(LLMProviders::description(LLMProvider::hosted), QStringLiteral("Orvanta hosted"));
    EXPECT_EQ(LLMProviders::fromRawValue(QStringLiteral("hosted")), LLMProvider::hosted);
    // An unknown provider gives no value instead of quietly becoming hosted.
    EXPECT_FALSE(LLMProviders::fromRawValue(QStringLiteral("openai")).has_value());
}

}  // namespace
