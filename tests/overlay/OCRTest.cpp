/*
 * Checks how recognised lines of text become one string and how the recogniser is run. The joining
 * tests hand lines with made-up boxes straight to OCR: joinLines orders them by height and can
 * filter by a region, while joinLinesByColumn keeps blocks of text together. The Recognize tests
 * go through the asynchronous calls instead, with a fake recogniser placed in the shared platform
 * services, and await the result.
 */
#include "overlay/OCR.h"
#include "platform/Services.h"

#include "CaseName.h"
#include "FakeScreenReading.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

using platform::RecognizedLine;

// A line whose box is centred at (cx, cy), normalised with the origin at the bottom.
RecognizedLine at(const char* text, double cx, double cy, double w = 0.2, double h = 0.02) {
    // QRectF starts at its smallest x and y, which with this origin is the lower left corner: a
    // centre of (0.5, 0.1) with the default size gives x 0.4 and y 0.09.
    return {QString::fromUtf8(text), QRectF(cx - w / 2, cy - h / 2, w, h)};
}

struct JoinCase {
    const char* name;
    std::vector<RecognizedLine> lines;
    // Low x, high x, low y, high y; without a value no line is filtered out.
    std::optional<DocumentBody::Region> region;
    QString expected;
};

class JoinLines : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinLines, SortsTopToBottomAndFilters) {
    EXPECT_EQ(OCR::joinLines(GetParam().lines, GetParam().region), GetParam().expected);
}

// Sorting uses the centre's height, highest first, and is stable: "right" and "left" both lie at
// 0.5 and keep their given order. The region tests the centre too, limits included: (0.25, 0.75)
// is inside a region that ends there, while an x of 0.2500001 is outside. With limits of 0.6 and
// 0.4 no centre can fit. An empty line still adds its line break.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinLines,
    ::testing::Values(
        JoinCase{"none", {}, std::nullopt, ""},
        JoinCase{"topFirst",
                 {at("bottom", 0.5, 0.1), at("top", 0.5, 0.9), at("middle", 0.5, 0.5)},
                 std::nullopt,
                 "top\nmiddle\nbottom"},
        JoinCase{"equalCentresKeepTheRecognisersOrder",
                 {at("right", 0.8, 0.5), at("left", 0.2, 0.5), at("above", 0.5, 0.7)},
                 std::nullopt,
                 "above\nright\nleft"},
        JoinCase{"twoColumnsInterleaveByHeight",
                 {at("L1", 0.25, 0.9), at("L2", 0.25, 0.7), at("R1", 0.75, 0.8), at("R2", 0.75, 0.6)},
                 std::nullopt,
                 "L1\nR1\nL2\nR2"},
        JoinCase{"textKeptAsGiven",
                 {at("  spaced  out ", 0.5, 0.5), at("", 0.5, 0.4)},
                 std::nullopt,
                 "  spaced  out \n"},
        JoinCase{"centreOnTheEdgeIsInside",
                 {at("edge", 0.25, 0.75, 0.5, 0.5)},
                 DocumentBody::Region{0.0, 0.25, 0.5, 0.75},
                 "edge"},
        JoinCase{"centreAHairOutsideIsDropped",
                 {at("mostlyInside", 0.2500001, 0.5, 0.5, 0.5), at("inside", 0.1, 0.5)},
                 DocumentBody::Region{0.0, 0.25, 0.0, 1.0},
                 "inside"},
        JoinCase{
            "invertedRegionKeepsNothing", {at("a", 0.5, 0.5)}, DocumentBody::Region{0.6, 0.4, 0.0, 1.0}, ""},
        JoinCase{"regionFiltersThenSorts",
                 {at("out", 0.9, 0.95), at("low", 0.3, 0.2), at("high", 0.3, 0.8)},
                 DocumentBody::Region{0.0, 0.5, 0.0, 1.0},
                 "high\nlow"}),
    testsupport::CaseName());

struct ColumnCase {
    const char* name;
    std::vector<RecognizedLine> lines;
    QString expected;
};

class JoinLinesByColumn : public ::testing::TestWithParam<ColumnCase> {};

// In these cases lines form a block when they overlap sideways and lie close in height. P1 and P2
// are 0.05 apart, which leaves 0.03 between their boxes, and stay together; the menu, 0.35 above
// P1, is a block of its own. Blocks follow by their top line, so the comment at 0.81 precedes the
// essay at 0.80; at equal height the left one comes first.
TEST_P(JoinLinesByColumn, KeepsEachBlockWhole) {
    EXPECT_EQ(OCR::joinLinesByColumn(GetParam().lines), GetParam().expected);
}

// Lines 0.02 high, 0.03 apart, as a page's lines are.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinLinesByColumn,
    ::testing::Values(
        ColumnCase{"none", {}, ""},
        ColumnCase{
            "oneColumnTopFirst", {at("b", 0.4, 0.57), at("a", 0.4, 0.6), at("c", 0.4, 0.54)}, "a\nb\nc"},
        // A comment beside the essay, starting above it: the comment first, then the essay whole.
        ColumnCase{"commentsBesideTheEssay",
                   {at("E1", 0.4, 0.80, 0.5), at("E2", 0.4, 0.77, 0.5), at("E3", 0.4, 0.74, 0.5),
                    at("C1", 0.85, 0.81), at("C2", 0.85, 0.78), at("E4", 0.4, 0.71, 0.5)},
                   "C1\nC2\nE1\nE2\nE3\nE4"},
        // Side by side from the same height: the left block first.
        ColumnCase{"twoColumnsSideBySide",
                   {at("L1", 0.25, 0.9), at("R1", 0.75, 0.9), at("L2", 0.25, 0.87), at("R2", 0.75, 0.87)},
                   "L1\nL2\nR1\nR2"},
        // A paragraph break (one empty line) keeps the essay one block; a wide gap does not.
        ColumnCase{"paragraphBreakAndAFarHeading",
                   {at("menu", 0.3, 0.95, 0.5), at("P1", 0.4, 0.6, 0.5), at("P2", 0.4, 0.55, 0.5),
                    at("side", 0.9, 0.62), at("P3", 0.4, 0.52, 0.5)},
                   "menu\nside\nP1\nP2\nP3"}),
    testsupport::CaseName());

class Recognize : public ::testing::Test {
protected:
    void SetUp() override {
        auto recognizer = std::make_unique<testsupport::FakeTextRecognizer>();
        // Borrowed: the services own the fake until TearDown.
        m_recognizer = recognizer.get();
        platform::Services::instance().setTextRecognizer(std::move(recognizer));
    }
    void TearDown() override { platform::Services::instance().setTextRecognizer(nullptr); }

    testsupport::FakeTextRecognizer* m_recognizer = nullptr;
};

TEST_F(Recognize, RunsOffTheMainThreadAndOrdersTheLines) {
    m_recognizer->lines = {at("second", 0.5, 0.4), at("first", 0.5, 0.6)};
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString text = testsupport::await(OCR::recognizeText(image));
    EXPECT_EQ(text, "first\nsecond");
    EXPECT_EQ(m_recognizer->lastImageSize, QSize(300, 200));
    EXPECT_NE(m_recognizer->thread, nullptr);
    EXPECT_NE(m_recognizer->thread, QCoreApplication::instance()->thread());
}

TEST_F(Recognize, ByColumnReadsTheSameLinesBlockByBlock) {
    m_recognizer->lines = {at("E1", 0.3, 0.8), at("C1", 0.8, 0.79), at("E2", 0.3, 0.77)};
    // Both calls see the same three lines. By height, C1 at 0.79 falls between E1 at 0.80 and E2
    // at 0.77; by column, E1 and E2 stay together and C1 follows, as its block starts lower.
    EXPECT_EQ(testsupport::await(OCR::recognizeText(QImage(10, 10, QImage::Format_RGB32))), "E1\nC1\nE2");
    EXPECT_EQ(testsupport::await(OCR::recognizeTextByColumn(QImage(10, 10, QImage::Format_RGB32))),
              "E1\nE2\nC1");
}

TEST_F(Recognize, AppliesTheRegion) {
    // The region spans x from 0.5 to 1, so the centre at 0.2 drops out and the one at 0.8 stays.
    m_recognizer->lines = {at("left", 0.2, 0.5), at("right", 0.8, 0.5)};
    EXPECT_EQ(testsupport::await(OCR::recognizeText(QImage(10, 10, QImage::Format_RGB32),
                                                    DocumentBody::Region{0.5, 1.0, 0.0, 1.0})),
              "right");
}

TEST_F(Recognize, NoTextIsAnEmptyString) {
    EXPECT_EQ(testsupport::await(OCR::recognizeText(QImage(10, 10, QImage::Format_RGB32))), "");
}

// The error arises off the main thread and has to come out of await with its type and message
// kept. Another exception type would pass the catch by and fail the test.
TEST_F(Recognize, TheRecognisersErrorReachesTheCaller) {
    m_recognizer->error = "engine broke";
    try {
        testsupport::await(OCR::recognizeText(QImage(10, 10, QImage::Format_RGB32)));
        FAIL() << "no error";
    } catch (const platform::TextRecognitionError& error) {
        EXPECT_STREQ(error.what(), "engine broke");
    }
}

}  // namespace
