/*
 * Pins down the daily three-round puzzle: which puzzle a moment yields, how answers are scored and
 * turned into share text, and how the page model stores answers and picks them up again. Most
 * tests pass a fixed time to zeveZedaPuzzle, so the machine's clock plays no part; the last one
 * goes through common::Clock instead. The page tests write to common::UserDefaults under a key
 * made from the puzzle's date, which the fixture removes before each test.
 */
#include "study/NativeZevezedaPageModel.h"
#include "study/StudySettings.h"

#include "common/Clock.h"
#include "common/UserDefaults.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

QDateTime at(int y, int m, int d, int h, int min, const QTimeZone& zone = QTimeZone::utc()) {
    return QDateTime(QDate(y, m, d), QTime(h, min), zone);
}

TEST(ZevezedaDay, ChangesAtMidnightUtcWhateverTheLocalZone) {
    const QTimeZone fiveBehind(-5 * 3600);
    const QTimeZone tokyo("Asia/Tokyo");
    struct Row {
        QDateTime now;
        const char* date;
        qint64 number;
        const char* firstSubject;
    };
    // Both zoned rows land on a UTC date other than their local one: 23:30 at five hours behind is
    // 04:30 on the 2nd, and 08:00 in Tokyo, nine ahead, is 23:00 on the 1st. Numbers count UTC
    // days with 2025-01-01 as 1 and run on through 0 and below before it; 2026-12-14 is day 348 of
    // its year, so 365 + 348 = 713.
    const Row rows[] = {
        {at(2025, 1, 1, 0, 0), "2025-01-01", 1, "Biology"},
        {at(2025, 1, 1, 23, 59), "2025-01-01", 1, "Biology"},
        {at(2025, 1, 2, 0, 0), "2025-01-02", 2, "Chemistry"},
        {at(2025, 1, 1, 23, 30, fiveBehind), "2025-01-02", 2, "Chemistry"},
        {at(2025, 1, 2, 8, 0, tokyo), "2025-01-01", 1, "Biology"},
        {at(2024, 12, 31, 12, 0), "2024-12-31", 0, "Chemistry"},
        {at(2024, 12, 30, 12, 0), "2024-12-30", -1, "Biology"},
        {at(2026, 12, 14, 9, 0), "2026-12-14", 713, "Biology"},
    };
    for (const Row& row : rows) {
        const ZeveZedaPuzzle puzzle = zeveZedaPuzzle(row.now, QStringLiteral("en"));
        EXPECT_EQ(puzzle.date, QString::fromUtf8(row.date)) << row.now.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(puzzle.number, row.number);
        EXPECT_EQ(puzzle.rounds.at(0).subject, QString::fromUtf8(row.firstSubject));
    }
}

TEST(ZevezedaDay, SpanishOnlyForTheLanguageEs) {
    const QDateTime now = at(2025, 1, 1, 10, 0);
    const ZeveZedaPuzzle spanish = zeveZedaPuzzle(now, QStringLiteral("es"));
    EXPECT_EQ(spanish.rounds[0].subject, QStringLiteral("Biología"));
    EXPECT_EQ(spanish.rounds[0].bands[1].range, QStringLiteral("Adecuado"));
    // The match is exact: upper-case "ES" and an empty language fall back to English, as "pt"
    // does.
    for (const char* other : {"pt", "", "ES", "en"}) {
        EXPECT_EQ(zeveZedaPuzzle(now, QString::fromUtf8(other)).rounds[0].bands[0].range,
                  QStringLiteral("Limited"));
    }
}

TEST(ZevezedaScore, RightNeighbourAndFarBands) {
    const ZeveZedaPuzzle puzzle =
        zeveZedaPuzzle(at(2025, 1, 2, 12, 0), QStringLiteral("en"));  // 5–6, 1–2, 3–4
    struct Row {
        std::vector<std::optional<QString>> answers;
        int score;
        const char* squares;
    };
    // The right band gives 2, the one next to it 1, anything further or no answer 0. In the second
    // row 3–4 is next to 5–6 (1), 5–6 is two bands from 1–2 (0) and the last round is unanswered
    // (0), so the sum is 1.
    const Row rows[] = {
        {{QStringLiteral("5–6"), QStringLiteral("1–2"), QStringLiteral("3–4")}, 6, "🟩🟩🟩"},
        {{QStringLiteral("3–4"), QStringLiteral("5–6"), std::nullopt}, 1, "🟨⬛⬛"},
        {{QStringLiteral("1–2"), QStringLiteral("3–4"), QStringLiteral("7–8")}, 1, "⬛🟨⬛"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(puzzle.score(row.answers), row.score);
        EXPECT_EQ(puzzle.shareText(row.answers),
                  QString::fromUtf8(row.squares) +
                      QStringLiteral(" · Orvanta Dave dev Edor #2 · %1/6 · 🐟").arg(row.score));
    }
}

class ZevezedaPage : public ::testing::Test {
protected:
    // The puzzle member is built before SetUp runs, so its date is ready for the key.
    void SetUp() override { common::UserDefaults::remove(StudySettings::zevezedaKey(puzzle.date)); }
    const ZeveZedaPuzzle puzzle = zeveZedaPuzzle(at(2025, 1, 1, 9, 0), QStringLiteral("en"));
};

TEST_F(ZevezedaPage, AnswersAreStoredAndRestoredOnTheNextVisit) {
    {
        NativeZevezedaPageModel page(puzzle);
        page.answer(QStringLiteral("1–2"));  // before restore: ignored
        page.restore();
        EXPECT_EQ(page.current(), 0);
        page.answer(QStringLiteral("3–4"));
        page.answer(QStringLiteral("1–2"));  // an answer is final
        // The stored list holds one entry for each round, with an empty string for a round not
        // answered yet.
        EXPECT_EQ(StudySettings::zevezedaAnswers(puzzle.date),
                  (QStringList{QStringLiteral("3–4"), QString(), QString()}));
        EXPECT_EQ(page.score(), 1);
        // Answering does not move on; nextRound() does.
        EXPECT_EQ(page.current(), 0);
    }
    NativeZevezedaPageModel again(puzzle);
    again.restore();
    // Restoring opens the first round without an answer. The index counts from 0 and the subtitle
    // from 1, so index 1 reads "round 2 of 3".
    EXPECT_EQ(again.current(), 1);
    EXPECT_EQ(again.score(), 1);
    EXPECT_EQ(again.subtitle(), QStringLiteral("#1 · round 2 of 3"));
    again.answer(QStringLiteral("5–6"));
    again.nextRound();
    again.answer(QStringLiteral("1–2"));
    again.nextRound();  // the last round stays
    EXPECT_EQ(again.current(), 2);

    NativeZevezedaPageModel done(puzzle);
    done.restore();
    // With all three answered, restore() rests on the last round. The score is 1 + 2 + 2: a
    // neighbour, then two right bands.
    EXPECT_EQ(done.current(), 2);
    EXPECT_EQ(done.score(), 5);
}

TEST_F(ZevezedaPage, StoredValuesOfTheWrongShapeStartTheDayAfresh) {
    // One entry cannot fit three rounds, so the whole list is dropped, its valid band included.
    common::UserDefaults::set(StudySettings::zevezedaKey(puzzle.date), QStringList{QStringLiteral("1–2")});
    NativeZevezedaPageModel page(puzzle);
    page.restore();
    EXPECT_EQ(page.answers(), std::vector<std::optional<QString>>(3));
    // An entry that is no band still locks its round and scores nothing.
    common::UserDefaults::set(StudySettings::zevezedaKey(puzzle.date),
                              QStringList{QStringLiteral("maybe"), QString(), QString()});
    page.restore();
    EXPECT_EQ(page.current(), 1);
    EXPECT_EQ(page.score(), 0);
}

TEST_F(ZevezedaPage, TodayFollowsTheClockSeam) {
    common::Clock::setNowForTesting([] { return at(2025, 1, 2, 4, 30); });
    // An EXPECT lets the test go on after a failure, so the clock is still reset for the tests
    // that follow.
    EXPECT_EQ(zeveZedaToday().number, 2);
    common::Clock::resetForTesting();
}

}  // namespace
