#include <gtest/gtest.h>

// Compiled in one batch with BatchOwnHelpersTest.cpp, whose helper of the same name is the worse
// match for the call both files make.
namespace {

int countWords(long) {
    return -1;
}

}  // namespace

TEST(TestBatches, AFileFindsItsOwnHelper) {
    EXPECT_EQ(countWords(2L), -1);
}
