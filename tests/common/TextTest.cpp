/*
 * Checks that trimming and word splitting go by Unicode white space and not only by ASCII blanks.
 * White space inside a trimmed text stays as it is, while splitting drops it.
 */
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

TEST(Words, SplitAtEveryKindOfWhiteSpace) {
    // A run of white space is one break and the ends give no empty words: the two tabs part a from
    // b once, and the line feed with the no-break space parts b from c.
    EXPECT_EQ(common::whitespaceSeparatedWords(QString::fromUtf8(" a\t\tb\n\u00a0c\u2028 ")),
              (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(common::whitespaceSeparatedWords(QStringLiteral(" \n ")).isEmpty());
}

}  // namespace
