#include <gtest/gtest.h>

// Test files name their helpers freely (essay, home, reply). Where test files compile together,
// BatchNeighbourTest.cpp's countWords(long) must not win this call for being the better match.
namespace {

int countWords(int) {
    return 1;
}

}  // namespace

TEST(TestBatches, AHelperOfAnotherFileNeverStandsInForAFilesOwn) {
    EXPECT_EQ(countWords(2L), 1);
}
