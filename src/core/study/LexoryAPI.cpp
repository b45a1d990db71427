/*
 * Talks to the service about the daily word game and decodes what it answers. Fetching, guessing
 * and asking for a hint each make one request and decode the reply as a complete LexoryAttempt, so
 * nothing is kept here between calls and a caller swaps its old copy for the new one.
 */
#include "study/LexoryAPI.h"

#include "service/ToolsAPI.h"

#include <QJsonDocument>
#include <QJsonObject>

LexoryGuess LexoryGuess::decode(const common::JsonReader& reader) {
    const auto marks = reader.stringList(QStringLiteral("marks"));
    return {reader.string(QStringLiteral("word")), QStringList(marks.begin(), marks.end())};
}

LexoryAttempt LexoryAttempt::decode(const common::JsonReader& reader) {
    LexoryAttempt attempt;
    attempt.date = reader.string(QStringLiteral("date"));
    attempt.puzzleNumber = reader.integer(QStringLiteral("puzzleNumber"));
    attempt.length = reader.integer(QStringLiteral("length"));
    attempt.category = reader.string(QStringLiteral("category"));
    // The hint and the answer may be missing from the reply; they then have no value, which the
    // page tells apart from a text to show.
    attempt.hint = reader.optString(QStringLiteral("hint"));
    attempt.guesses = reader.list<LexoryGuess>(QStringLiteral("guesses"));
    attempt.status = reader.string(QStringLiteral("status"));
    attempt.usedHint = reader.boolean(QStringLiteral("usedHint"));
    attempt.maxGuesses = reader.integer(QStringLiteral("maxGuesses"));
    attempt.answer = reader.optString(QStringLiteral("answer"));
    return attempt;
}

QCoro::Task<LexoryAttempt> LexoryAPI::fetch() {
    const QByteArray reply =
        co_await ToolsAPI::request(QStringLiteral("/api/native/games/lexory"), "GET", std::nullopt, true);
    co_return LexoryAttempt::decode(common::JsonReader::fromDocument(reply));
}

// The word is taken by value, so the coroutine owns it. The reply already holds the new guess with
// its marks, so the caller adds no row itself.
QCoro::Task<LexoryAttempt> LexoryAPI::guess(QString word) {
    const QJsonObject body{{QStringLiteral("guess"), word}};
    const QByteArray reply =
        co_await ToolsAPI::request(QStringLiteral("/api/native/games/lexory/guess"), "POST",
                                   QJsonDocument(body).toJson(QJsonDocument::Compact), true);
    co_return LexoryAttempt::decode(common::JsonReader::fromDocument(reply));
}

QCoro::Task<LexoryAttempt> LexoryAPI::hint() {
    const QByteArray reply = co_await ToolsAPI::request(QStringLiteral("/api/native/games/lexory/hint"),
                                                        "POST", std::nullopt, true);
    co_return LexoryAttempt::decode(common::JsonReader::fromDocument(reply));
}
