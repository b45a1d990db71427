/*
 * Checks the way from a model's answer to what the user sees. TipResult::parse finds the JSON
 * object in the answer and yields a tip or nothing; displayText turns a tip into labelled
 * paragraphs, and sentenceFix offers a replacement when the quoted text occurs in the document.
 * PlainFeedback::clean is tested on its own for the tidying of text to one line. Most checks are
 * tables, where a row holds an input and the exact result expected.
 */
#include "overlay/PlainFeedback.h"
#include "overlay/TipResult.h"

#include "CaseName.h"

#include <gtest/gtest.h>

namespace {

// Holds the three required keys, problem, section and fix, along with optional ones, so comparing
// two parsed tips covers more than the required fields.
const QString bareTip = QStringLiteral(
    R"({"subject":"history","confidence":"high","problem":"The claim is vague.","section":"Paragraph 2",)"
    R"("fix":"Name the law.","whyItMatters":"Criterion C needs precise claims.","doneWhen":"The law is named.",)"
    R"("quote":"Reformers helped.","revision":"Reformers passed the 1833 Factory Act."})");

TEST(TipResultParse, ToleratesProseAndFencesAroundTheObject) {
    const auto bare = TipResult::parse(bareTip);
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->subject, QStringLiteral("history"));
    EXPECT_EQ(bare->problem, QStringLiteral("The claim is vague."));
    EXPECT_EQ(bare->revision, QStringLiteral("Reformers passed the 1833 Factory Act."));
    // The surrounding prose and the code fence contain no braces, so the object can still be told
    // apart from them. The result must equal the bare tip as a whole, not just in a few fields.
    const auto wrapped =
        TipResult::parse(QStringLiteral("Here is my tip:\n```json\n") + bareTip + QStringLiteral("\n```\n"));
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_EQ(*wrapped, *bare);
}

struct ParseCase {
    const char* name;
    QString answer;
    bool parses;
};

class TipResultParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TipResultParseTable, ParsesOrGivesNothing) {
    EXPECT_EQ(TipResult::parse(GetParam().answer).has_value(), GetParam().parses);
}

// Problem, section and fix must be present and not null. An optional key may be null, but a value
// of the wrong type, such as the number 3 for confidence, rejects the whole answer. Two objects
// are rejected too, instead of the first one winning, and braces inside a string do not end the
// object.
INSTANTIATE_TEST_SUITE_P(
    Cases, TipResultParseTable,
    ::testing::Values(
        ParseCase{"minimal", R"({"problem":"p","section":"s","fix":"f"})", true},
        ParseCase{"missingSection", R"({"problem":"p","fix":"f"})", false},
        ParseCase{"nullRequired", R"({"problem":"p","section":null,"fix":"f"})", false},
        ParseCase{"numericConfidence", R"({"problem":"p","section":"s","fix":"f","confidence":3})", false},
        ParseCase{"nullOptional", R"({"problem":"p","section":"s","fix":"f","whyItMatters":null})", true},
        ParseCase{"unknownKeysIgnored", R"({"problem":"p","section":"s","fix":"f","score":9})", true},
        ParseCase{"twoObjects",
                  R"({"problem":"p","section":"s","fix":"f"} {"problem":"q","section":"s","fix":"f"})",
                  false},
        ParseCase{"noBraces", "I could not find a weakness.", false},
        ParseCase{"closeBeforeOpen", "} nothing {", false}, ParseCase{"empty", "", false},
        ParseCase{"notJson", "{problem: p}", false},
        ParseCase{"bracesInsideStrings", R"({"problem":"use {x}","section":"s","fix":"f"})", true}),
    testsupport::CaseName());

struct DisplayCase {
    const char* name;
    QString json;
    QString expected;
};

class TipResultDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(TipResultDisplay, ShowsLabelledParagraphs) {
    // A failed parse has to stop the test here, because the next line dereferences the tip.
    const auto tip = TipResult::parse(GetParam().json);
    ASSERT_TRUE(tip.has_value());
    EXPECT_EQ(tip->displayText(), GetParam().expected);
}

QString jsonWith(const QString& extra) {
    // The extra text goes directly behind the last value, so it must bring its own leading comma;
    // an empty string leaves just the required keys.
    return QStringLiteral(R"({"problem":"P.","section":"S","fix":"F.")") + extra + QStringLiteral("}");
}

// Exactly as long as a section may be: 60 characters are shown whole, and with one more the text
// is cut back to these 60 and given three dots.
const QString sixty = QString(60, QLatin1Char('s'));
// 179 letters and a space make 180 characters, so the one letter added in the table puts the text
// over the limit and leaves the space at the end of the cut.
const QString hundredEighty = QString(179, QLatin1Char('d')) + QStringLiteral(" ");

INSTANTIATE_TEST_SUITE_P(
    Cases, TipResultDisplay,
    ::testing::Values(
        DisplayCase{"requiredOnly", jsonWith(""), "Section: S\n\nProblem: P.\n\nDo this: F."},
        DisplayCase{"allParagraphs", jsonWith(R"(,"whyItMatters":"W.","doneWhen":"D.")"),
                    "Section: S\n\nProblem: P.\n\nWhy it matters: W.\n\nDo this: F.\n\nDone when: D."},
        DisplayCase{"nullWhy", jsonWith(R"(,"whyItMatters":null)"),
                    "Section: S\n\nProblem: P.\n\nDo this: F."},
        DisplayCase{"blankWhyAndDone", jsonWith(R"(,"whyItMatters":"  \n ","doneWhen":" ")"),
                    "Section: S\n\nProblem: P.\n\nDo this: F."},
        DisplayCase{"blankRequiredKeepsLabel", R"({"problem":"","section":"","fix":" "})",
                    "Section: \n\nProblem: \n\nDo this: "},
        DisplayCase{"sectionOfSixtyWhole",
                    QStringLiteral(R"({"problem":"P","fix":"F","section":")") + sixty + "\"}",
                    "Section: " + sixty + "\n\nProblem: P\n\nDo this: F"},
        DisplayCase{"sectionOfSixtyOneCut",
                    QStringLiteral(R"({"problem":"P","fix":"F","section":")") + sixty + "x\"}",
                    "Section: " + sixty + "...\n\nProblem: P\n\nDo this: F"},
        // 181 characters whose 180th is a space: the cut is trimmed before the dots.
        DisplayCase{"doneWhenOf181", jsonWith(R"(,"doneWhen":")" + hundredEighty + "x\""),
                    "Section: S\n\nProblem: P.\n\nDo this: F.\n\nDone when: " +
                        QString(179, QLatin1Char('d')) + "..."},
        DisplayCase{"lineBreakInProblem",
                    R"({"problem":"First line.\nSecond  line.","section":"S","fix":"F"})",
                    "Section: S\n\nProblem: First line. Second line.\n\nDo this: F"},
        DisplayCase{
            "markdownAndDashesCleaned",
            QString::fromUtf8(R"({"problem":"**Vague** claim \u2014 name it","section":"`S`","fix":"F"})"),
            "Section: S\n\nProblem: Vague claim. name it\n\nDo this: F"}),
    testsupport::CaseName());

struct FixCase {
    const char* name;
    std::optional<QString> quote;
    std::optional<QString> revision;
    QString document;
    // No value means that no fix may be offered.
    std::optional<TipResult::SentenceFix> expected;
};

class TipResultSentenceFix : public ::testing::TestWithParam<FixCase> {};

TEST_P(TipResultSentenceFix, OffersOnlyRealFixesOfQuotedText) {
    // The tip is filled in by hand, so quote and revision reach sentenceFix exactly as the row
    // gives them, with no parsing in between. The three required fields only get placeholders.
    TipResult tip;
    tip.problem = QStringLiteral("p");
    tip.section = QStringLiteral("s");
    tip.fix = QStringLiteral("f");
    tip.quote = GetParam().quote;
    tip.revision = GetParam().revision;
    EXPECT_EQ(tip.sentenceFix(GetParam().document), GetParam().expected);
}

// The line break inside the second sentence and the accented letter are there for the cases on
// loose matching.
const QString tipEssay = QString::fromUtf8(
    "The Industrial Revolution changed work.\nReformers helped\nslowly. Café owners agreed.");

// Matching ignores case, accents and the kind of spacing, but the fix returns the tip's own
// wording, trimmed only at its ends: "  Reformers helped  slowly. " keeps its inner double space.
// A paraphrase gives no fix, nor does a missing or blank part, nor a revision that differs from
// the quote in spacing alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, TipResultSentenceFix,
    ::testing::Values(
        FixCase{"exactMatch", QString("The Industrial Revolution changed work."),
                QString("It changed work deeply."), tipEssay,
                TipResult::SentenceFix{"The Industrial Revolution changed work.", "It changed work deeply."}},
        FixCase{"trimmedNotNormalised", QString("  Reformers helped  slowly. \n"), QString(" They   acted. "),
                tipEssay, TipResult::SentenceFix{"Reformers helped  slowly.", "They   acted."}},
        FixCase{"caseAndAccentsIgnored", QString::fromUtf8("CAFE OWNERS agreed."),
                QString("Owners agreed fast."), tipEssay,
                TipResult::SentenceFix{QString::fromUtf8("CAFE OWNERS agreed."), "Owners agreed fast."}},
        FixCase{"spreadOverTwoLines", QString("Reformers helped slowly."), QString("Reformers acted fast."),
                tipEssay, TipResult::SentenceFix{"Reformers helped slowly.", "Reformers acted fast."}},
        FixCase{"paraphrased", QString("Reformers were slow to help."), QString("x"), tipEssay, std::nullopt},
        FixCase{"emptyQuote", QString(""), QString("x"), tipEssay, std::nullopt},
        FixCase{"blankRevision", QString("Reformers helped"), QString(" \n"), tipEssay, std::nullopt},
        FixCase{"missingRevision", QString("Reformers helped"), std::nullopt, tipEssay, std::nullopt},
        FixCase{"missingQuote", std::nullopt, QString("x"), tipEssay, std::nullopt},
        FixCase{"onlySpacingChanged", QString("Reformers helped slowly."),
                QString("Reformers  helped\nslowly."), tipEssay, std::nullopt}),
    testsupport::CaseName());

struct PlainCleanCase {
    const char* name;
    QString input;
    // Counts characters as the user sees them, not UTF-16 units. An emoji in the table takes two
    // units, so a limit of 2 keeps two emoji, which are four units.
    qsizetype max;
    QString expected;
};

class PlainFeedbackClean : public ::testing::TestWithParam<PlainCleanCase> {};

TEST_P(PlainFeedbackClean, TidiesToOneLine) {
    EXPECT_EQ(PlainFeedback::clean(GetParam().input, GetParam().max), GetParam().expected);
}

// An en or em dash becomes a full stop and a space, with or without spaces around it, and the next
// word is not capitalised; a plain hyphen stays. The cut at the limit adds no dots here, unlike in
// the displayed tip: 130 letters with a limit of 120 give just 120 letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainFeedbackClean,
    ::testing::Values(
        PlainCleanCase{"spacedEmDash", QString::fromUtf8("Growth came \u2014 at a cost"), 100,
                       "Growth came. at a cost"},
        PlainCleanCase{"spacedEnDash", QString::fromUtf8("Growth came \u2013 at a cost"), 100,
                       "Growth came. at a cost"},
        PlainCleanCase{"unspacedEnDash", QString::fromUtf8("north\u2013south"), 100, "north. south"},
        PlainCleanCase{"unspacedEmDash", QString::fromUtf8("word\u2014word"), 100, "word. word"},
        PlainCleanCase{"asterisksAndBackticks", "**Bold** and `code`", 100, "Bold and code"},
        PlainCleanCase{"spaceBeforeFullStop", "End of claim .", 100, "End of claim."},
        PlainCleanCase{"paragraphsBecomeOneLine", "  One.\n\nTwo.\tThree.  ", 100, "One. Two. Three."},
        PlainCleanCase{"hyphenKept", "well-known - fact", 100, "well-known - fact"},
        PlainCleanCase{"cutAtLimit", QString(130, QLatin1Char('a')), 120, QString(120, QLatin1Char('a'))},
        PlainCleanCase{"cutCountsWhatTheUserSees", QString::fromUtf8("\U0001F600\U0001F600\U0001F600"), 2,
                       QString::fromUtf8("\U0001F600\U0001F600")},
        PlainCleanCase{"empty", "", 10, ""}),
    testsupport::CaseName());

}  // namespace
