#include "common/Characters.h"

#include <gtest/gtest.h>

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

}  // namespace
