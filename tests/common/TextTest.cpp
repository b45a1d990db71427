#include "common/Text.h"

#include <gtest/gtest.h>

namespace {

struct TrimCase {
    QString input;
    QString expected;
};

class Trimming : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trimming, RemovesWhiteSpaceAndLineBreaksAtBothEnds) {
    EXPECT_EQ(common::trimmed(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Trimming,
    ::testing::Values(TrimCase{"", ""}, TrimCase{"   ", ""}, TrimCase{" \t\r\n token \n", "token"},
                      TrimCase{"inner  space kept", "inner  space kept"},
                      // no-break space, NEL, line and paragraph separators, ideographic space
                      TrimCase{QString::fromUtf8("\u00a0\u0085a b\u2028\u2029\u3000"), "a b"},
                      TrimCase{"\v\fx\v", "x"},
                      // a zero-width space is no white space
                      TrimCase{QString::fromUtf8("\u200bx"), QString::fromUtf8("\u200bx")}));

}  // namespace

namespace {

TEST(Characters, CountAndPrefixFollowWhatTheUserSees) {
    // "e" with a combining acute, a flag (two code points, four UTF-16 units), plain letters.
    const QString text = QString::fromUtf8("e\u0301\U0001F1EB\U0001F1F7ab");
    EXPECT_EQ(common::characterCount(text), 4);
    EXPECT_EQ(common::characterPrefix(text, 1), QString::fromUtf8("e\u0301"));
    EXPECT_EQ(common::characterPrefix(text, 2), QString::fromUtf8("e\u0301\U0001F1EB\U0001F1F7"));
    EXPECT_EQ(common::characterPrefix(text, 4), text);
    EXPECT_EQ(common::characterPrefix(text, 99), text);
    EXPECT_EQ(common::characterPrefix(text, 0), QString());
    EXPECT_EQ(common::characterCount(QString()), 0);
}

TEST(Characters, WordsSplitAtEveryKindOfWhiteSpace) {
    EXPECT_EQ(common::whitespaceSeparatedWords(QString::fromUtf8(" a\t\tb\n\u00a0c\u2028 ")),
              (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(common::whitespaceSeparatedWords(QStringLiteral(" \n ")).isEmpty());
}

}  // namespace
