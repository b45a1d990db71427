/*
 * Tests the word game in two layers. The first tests call the lexory functions directly, on text,
 * times or an attempt decoded from JSON, and need no service. The LexoryPage tests run a
 * NativeLexoryPageModel against scripted replies: they load a board, type, submit or ask for a
 * hint, then compare the model's state with the number of requests that arrived. Where timing
 * matters, a gate holds a reply back so that the test can act while the request is still out, and
 * it must be released before that request's task is awaited.
 */
#include "DstTable.h"
#include "common/Clock.h"
#include "study/LexoryGame.h"
#include "study/NativeLexoryPageModel.h"

#include "StudyTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace studytest;
using testsupport::await;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

const QString lexoryPath = QStringLiteral("/api/native/games/lexory");
const QString guessPath = QStringLiteral("/api/native/games/lexory/guess");
const QString hintPath = QStringLiteral("/api/native/games/lexory/hint");
const QString dailyPath = QStringLiteral("/api/native/daily/complete");

// Builds the service's answer for one board. The guesses argument is spliced in as raw JSON, so it
// must be a valid array; the date, puzzle number, category, hint and answer stay the same whatever
// the length.
QByteArray attempt(const char* status, const QByteArray& guesses = "[]", bool usedHint = false,
                   int length = 5, int maxGuesses = 6) {
    return R"({"date": "2026-12-14", "puzzleNumber": 12, "length": )" + QByteArray::number(length) +
           R"(, "category": "Biology", "hint": "The powerhouse", "guesses": )" + guesses +
           R"(, "status": ")" + status + R"(", "usedHint": )" + (usedHint ? "true" : "false") +
           R"(, "maxGuesses": )" + QByteArray::number(maxGuesses) + R"(, "answer": "CELLS"})";
}

LexoryAttempt decoded(const QByteArray& json) {
    return LexoryAttempt::decode(common::JsonReader::fromDocument(json));
}

TEST(LexoryInput, CleaningKeepsWholeLettersOnly) {
    struct Row {
        const char* typed;
        // The limit counts letters, not code units: the decomposed "école" row has six code units
        // but five letters, and keeps its last E.
        int length;
        const char* field;
    };
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // written in one piece, the "b" after \x80 or the "a" after \x81 would become part of the
    // escape. In the "straße" row, upper-casing first gives STRASSE, cut to STRAS; cutting first
    // would leave "straß" and then six letters, STRASS.
    const Row rows[] = {
        {"ab1 c", 5, "ABC"},
        {"photosynthesis", 10, "PHOTOSYNTH"},
        {"e\u0301cole", 5, "E\u0301COLE"},                // a combining accent stays with its letter
        {"\u00e9t\u00e9", 5, "\u00c9T\u00c9"},            // precomposed letters upper-case
        {"\u0434\u043d\u043a", 5, "\u0414\u041d\u041a"},  // Cyrillic
        {"\u03b1\u03b2\u03b3", 5, "\u0391\u0392\u0393"},  // Greek
        {"\u6f22\u5b57", 5, "\u6f22\u5b57"},              // letters without case
        {"\u0661\u0662x", 5, "X"},                        // Arabic-Indic digits go
        {"a\xf0\x9f\x98\x80"
         "b\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa",
         5, "AB"},  // emoji and a flag go
        {"\xcc\x81"
         "a",
         5, "A"},                     // a lone combining mark is no letter
        {"stra\u00dfe", 5, "STRAS"},  // upper-casing lengthens; the cut comes after
        {"a-b_c.d!e?f", 4, "ABCD"},
        {"abc", 0, ""},
        {"abc", -3, ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(lexory::cleanInput(QString::fromUtf8(row.typed), row.length), QString::fromUtf8(row.field))
            << row.typed;
    }
}

TEST(LexoryBoard, SizeIsHeldToWhatAPageCanShow) {
    struct Row {
        int length;
        int maxGuesses;
        int columns;
        int rows;
    };
    // Columns stay within 0 to 32 and rows within 0 to 12. A length of 1000 with 100000 guesses
    // gives 32 by 12, negative sizes give an empty board, and a board exactly at the upper limits
    // is left alone.
    for (const Row& row :
         {Row{5, 6, 5, 6}, Row{-1, -7, 0, 0}, Row{1000, 100000, 32, 12}, Row{32, 12, 32, 12}}) {
        const LexoryAttempt game = decoded(attempt("playing", "[]", false, row.length, row.maxGuesses));
        EXPECT_EQ(lexory::columns(game), row.columns);
        EXPECT_EQ(lexory::rows(game), row.rows);
    }
}

TEST(LexoryShare, ScoreHintAndOneLineOfSquaresPerGuess) {
    const QByteArray guesses =
        R"([{"word": "TISSU", "marks": ["absent", "present", "correct", "weird", "absent"]},
      {"word": "CELLO", "marks": []}, {"word": "CELLS", "marks": ["correct","correct","correct","correct","correct"]}])";
    // Three guesses out of six on a won game give 3/6. In the first line of squares the unknown
    // mark "weird" is drawn like "absent", and CELLO, which has no marks, still takes up an empty
    // line.
    EXPECT_EQ(lexory::shareText(decoded(attempt("won", guesses, true))),
              QStringLiteral("Orvanta Lexory #12 · 3/6 · hint\n⬛🟨🟩⬛⬛\n\n🟩🟩🟩🟩🟩"));
    // The status is matched exactly: "Won" with a capital does not count as a win, so the score is
    // X. Without guesses, the text ends after the score.
    EXPECT_EQ(lexory::shareText(decoded(attempt("Won", "[]"))), QStringLiteral("Orvanta Lexory #12 · X/6"));
}

TEST(LexoryRollover, CountsToTheNextLocalMidnight) {
    const QTimeZone zurich("Europe/Zurich");
    struct Row {
        QDateTime now;
        const char* text;
    };
    // At exactly midnight the count covers the whole day ahead, not zero. The two clock-change
    // rows show that real elapsed time is counted: subtracting wall-clock times would give 24
    // hours for both.
    const Row rows[] = {
        {QDateTime(QDate(2026, 3, 10), QTime(18, 0), zurich), "06:00:00"},
        {QDateTime(QDate(2026, 3, 10), QTime(23, 59, 50), zurich), "00:00:10"},
        {QDateTime(QDate(2026, 3, 10), QTime(0, 0), zurich), "24:00:00"},
        // The night the clocks go forward has 23 hours.
        {QDateTime(QDate(2026, 3, 29), QTime(0, 0), zurich), "23:00:00"},
        {QDateTime(QDate(2026, 10, 25), QTime(0, 0), zurich), "25:00:00"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(lexory::rollover(row.now.toUTC(), zurich), QString::fromUtf8(row.text));
}

TEST(LexoryRollover, CountsToTheFirstTimeOfADayWhoseMidnightIsSkipped) {
    for (const auto& row : testsupport::dstTable) {
        // The last argument of rollover below comes from Clock::timeZone(), so the local zone must
        // be the row's for this pass of the loop.
        const testsupport::ScopedLocalZone local(row.zone);
        // 18:00 the evening before: six hours to midnight, wherever the clocks then jump.
        const QDateTime evening(row.day.addDays(-1), QTime(18, 0), QTimeZone(row.zone));
        EXPECT_EQ(lexory::rollover(evening.toUTC(), common::Clock::timeZone()).toStdString(), "06:00:00")
            << row.zone << ' ' << row.day.toString(Qt::ISODate).toStdString();
    }
}

TEST(LexoryTiles, ColoursFollowTheMarks) {
    EXPECT_EQ(lexory::tileColor(QStringLiteral("correct")), QColor(95, 208, 122));
    EXPECT_EQ(lexory::tileColor(QStringLiteral("present")), QColor(224, 177, 58));
    EXPECT_EQ(lexory::tileColor(QStringLiteral("absent")), QColor(40, 45, 46));
    // Names are compared with their case, so an unknown mark gets the same black as a tile that
    // has no mark yet.
    EXPECT_EQ(lexory::tileColor(QStringLiteral("Correct")), QColor(0, 0, 0));
    EXPECT_EQ(lexory::tileColor(std::nullopt), QColor(0, 0, 0));
}

using LexoryPage = StudyTest;

TEST_F(LexoryPage, GuessEmptiesTheFieldAndOnlyOneRequestRunsAtATime) {
    service().on("GET", lexoryPath, ScriptedReply::json(200, attempt("playing")));
    NativeLexoryPageModel model;
    await(model.load());
    EXPECT_EQ(model.subtitle(), QStringLiteral("#12 · Biology · 5 letters"));
    EXPECT_EQ(model.setInput(QStringLiteral("ab1 c")), QStringLiteral("ABC"));
    EXPECT_FALSE(model.canEnter());
    await(model.submit());
    // Three letters of five: the model answers with a notice and sends nothing.
    EXPECT_EQ(model.notice(), QStringLiteral("Enter all 5 letters."));
    EXPECT_EQ(count("POST", guessPath), 0u);

    // Keeps the guess unanswered until release, so the checks in between see the model with its
    // request still out.
    auto hold = gate();
    service().enqueue(
        "POST", guessPath,
        ScriptedReply::json(200, attempt("playing", R"([{"word": "CELLO", "marks": ["correct"]}])"))
            .heldBy(hold));
    model.setInput(QStringLiteral("cello"));
    EXPECT_TRUE(model.canEnter());
    // Not awaited on purpose. The task runs up to its first wait before submit returns, so the
    // field is already empty and submitting() already true on the next lines.
    auto guess = model.submit();
    EXPECT_TRUE(model.input().isEmpty());
    EXPECT_TRUE(model.submitting());
    EXPECT_FALSE(model.canHint());
    // Return while the guess is out, and a hint: neither goes out.
    model.setInput(QStringLiteral("tisSU"));
    // This await returns while the gate is still closed, which shows that the second submit
    // neither sends nor queues behind the first.
    await(model.submit());
    EXPECT_EQ(model.notice(), QStringLiteral("Enter all 5 letters."));
    await(model.useHint());
    // The release has to come before the await below, which would otherwise wait for an answer
    // that cannot arrive.
    hold->release();
    await(std::move(guess));
    EXPECT_EQ(count("POST", guessPath), 1u);
    EXPECT_EQ(count("POST", hintPath), 0u);
    // The body holds the cleaned, upper-case word, not the text as typed.
    EXPECT_EQ(lastBody("POST", guessPath)["guess"], QJsonValue("CELLO"));
    EXPECT_FALSE(model.notice().has_value());
    EXPECT_EQ(model.attempt()->guesses.size(), 1u);
}

// Each answer carries the whole attempt, and the held hint answer has an empty guess list. A guess
// accepted in the meantime would vanish when that answer replaced the board, so the model refuses
// guesses while a hint is out.
TEST_F(LexoryPage, ALateHintNeverRollsTheBoardBack) {
    service().on("GET", lexoryPath, ScriptedReply::json(200, attempt("playing")));
    NativeLexoryPageModel model;
    await(model.load());
    auto hold = gate();
    service().enqueue("POST", hintPath,
                      ScriptedReply::json(200, attempt("playing", "[]", true)).heldBy(hold));
    auto hint = model.useHint();
    EXPECT_FALSE(model.canEnter());
    // Fills all five letters, so that a short word cannot be the reason why nothing is sent.
    model.setInput(QStringLiteral("cells"));
    await(model.submit());  // refused: the hint is still out
    EXPECT_EQ(count("POST", guessPath), 0u);
    hold->release();
    await(std::move(hint));
    EXPECT_TRUE(model.attempt()->usedHint);
    EXPECT_FALSE(model.canHint());
    // The refused word stayed in the field and can be entered as soon as the hint has been
    // answered.
    EXPECT_TRUE(model.canEnter());
}

TEST_F(LexoryPage, AGameThatEndsIsReportedOnceAndAFinishedOneNever) {
    service().on("POST", dailyPath, ScriptedReply::json(200, "{}"));
    service().on("GET", lexoryPath, ScriptedReply::json(200, attempt("lost")));
    {
        NativeLexoryPageModel finished;
        await(finished.load());
        // A game that is already over when loaded counts as reported from the start, so no request
        // goes out for it.
        EXPECT_TRUE(finished.reported());
    }
    // Gives a stray report time to arrive; without the wait, a count of zero would prove little.
    testsupport::runEventLoopFor(200);
    EXPECT_EQ(count("POST", dailyPath), 0u);

    service().on("GET", lexoryPath, ScriptedReply::json(200, attempt("playing")));
    service().on("POST", guessPath,
                 ScriptedReply::json(200, attempt("won", R"([{"word": "CELLS", "marks": []}])")));
    NativeLexoryPageModel model;
    await(model.load());
    model.setInput(QStringLiteral("cells"));
    await(model.submit());
    // The winning answer to submit already sets off a report by itself, so this explicit call must
    // not add a second one.
    await(model.reportFinish());
    await(model.load());  // the same finished game again
    ASSERT_TRUE(waitForRequests("POST", dailyPath, 1));
    testsupport::runEventLoopFor(200);
    EXPECT_EQ(count("POST", dailyPath), 1u);
    EXPECT_EQ(lastBody("POST", dailyPath)["providerId"], QJsonValue("game"));
}

TEST_F(LexoryPage, TheReportGoesOutEvenWhenThePageClosesMeanwhile) {
    auto hold = gate();
    service().enqueue("POST", dailyPath, ScriptedReply::json(500, "{}").heldBy(hold));
    service().on("GET", lexoryPath, ScriptedReply::json(200, attempt("playing")));
    service().on("POST", guessPath, ScriptedReply::json(200, attempt("won")));
    auto model = std::make_unique<NativeLexoryPageModel>();
    await(model->load());
    model->setInput(QStringLiteral("cells"));
    await(model->submit());
    // The report must have arrived before the page goes away, so that its answer, a 500, comes
    // back when the model no longer exists.
    ASSERT_TRUE(waitForRequests("POST", dailyPath, 1));
    model.reset();  // the student leaves the tab
    hold->release();
    testsupport::runEventLoopFor(200);
    EXPECT_EQ(count("POST", dailyPath), 1u);
}

TEST_F(LexoryPage, AFailedReportSaysSoOnce) {
    service().on("POST", dailyPath, ScriptedReply::json(500, "{}"));
    service().on("GET", lexoryPath, ScriptedReply::json(200, attempt("playing")));
    service().on("POST", guessPath, ScriptedReply::json(200, attempt("lost")));
    NativeLexoryPageModel model;
    await(model.load());
    model.setInput(QStringLiteral("cells"));
    await(model.submit());
    // The report can still be under way when submit finishes, so the notice is polled for. A lost
    // game is reported just like a won one.
    ASSERT_TRUE(waitUntil([&] {
        return model.notice() ==
               QStringLiteral("Your result is saved, but Today could not sync the completion.");
    }));
    EXPECT_EQ(count("POST", dailyPath), 1u);
}

TEST_F(LexoryPage, LoadFailureThenTryAgain) {
    signOut();
    NativeLexoryPageModel model;
    // A failed load does not throw: the reason ends up in loadError, and the next successful load
    // clears it.
    await(model.load());
    EXPECT_EQ(model.loadError(), QStringLiteral("Sign in to use this feature."));
    signIn();
    service().on("GET", lexoryPath, ScriptedReply::json(200, attempt("playing")));
    await(model.load());
    EXPECT_FALSE(model.loadError().has_value());
    EXPECT_TRUE(model.attempt().has_value());
}

TEST_F(LexoryPage, EnterAndHintGoOutOnceWhenTheAnswerIsLost) {
    service().on("GET", lexoryPath, ScriptedReply::json(200, attempt("playing")));
    NativeLexoryPageModel model;
    await(model.load());
    service().enqueue("POST", guessPath, ScriptedReply::hangUp(testsupport::Hangup::afterReading));
    model.setInput(QStringLiteral("cello"));
    // The lost connection surfaces as a notice, not as an exception from submit.
    await(model.submit());
    EXPECT_EQ(count("POST", guessPath), 1u);
    EXPECT_TRUE(model.notice().has_value());
    service().enqueue("POST", hintPath, ScriptedReply::hangUp(testsupport::Hangup::afterReading));
    // The hint going out also shows that the failed guess released the model; if it still counted
    // as busy, the count would be 0.
    await(model.useHint());
    EXPECT_EQ(count("POST", hintPath), 1u);
}

TEST_F(LexoryPage, AGuessSentFromAPageLeftMeanwhileShowsWhenThePageComesBack) {
    service().on("GET", lexoryPath, ScriptedReply::json(200, attempt("playing")));
    auto left = std::make_unique<NativeLexoryPageModel>();
    await(left->load());
    auto hold = gate();
    service().enqueue(
        "POST", guessPath,
        ScriptedReply::json(200, attempt("playing", R"([{"word": "CELLO", "marks": ["correct"]}])")).heldBy(hold));
    left->setInput(QStringLiteral("cello"));
    auto guess = left->submit();
    // Waits until the service has the guess and is holding its answer. Destroying the page earlier
    // could test a guess that never left.
    ASSERT_TRUE(waitUntil([&] { return hold->isWaiting(); }));
    left.reset();  // the student leaves while the service works on the guess

    // Taken before the new page starts, so that a further board request can be told apart from the
    // first page's load.
    const size_t loads = count("GET", lexoryPath);
    NativeLexoryPageModel back;
    // Left running, because the load may itself wait for the held guess; awaiting it before the
    // release could block for good.
    auto loading = back.load();
    // Either behaviour is accepted: the new page waits for the guess to settle, or it has already
    // asked for the board.
    ASSERT_TRUE(waitUntil([&] { return back.waitsForGuess() || count("GET", lexoryPath) > loads; }));
    // The service takes the guess; the board read from now on holds it.
    service().on("GET", lexoryPath,
                 ScriptedReply::json(200, attempt("playing", R"([{"word": "CELLO", "marks": ["correct"]}])")));
    hold->release();
    await(std::move(guess));
    await(std::move(loading));
    ASSERT_TRUE(waitUntil([&] { return back.attempt().has_value(); }));
    EXPECT_EQ(back.attempt()->guesses.size(), 1u) << "the guess shows when the page comes back";
    // Coming back to the page reads the board again but does not send the guess a second time.
    EXPECT_EQ(count("POST", guessPath), 1u);
}

}  // namespace
