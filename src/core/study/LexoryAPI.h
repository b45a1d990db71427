/*
 * Describes the daily game as plain values and the three calls that return it. Both structs
 * compare field by field, and a LexoryAttempt owns its guesses, so a copy can be handed to a
 * widget without sharing state.
 */
#pragma once

#include "common/JsonReader.h"

#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>
#include <vector>

struct LexoryGuess {
    QString word;
    // One mark per letter, in the word's order; "correct", "present" and "absent" have colours of
    // their own on the board.
    QStringList marks;
    [[nodiscard]] const QString& id() const { return word; }
    bool operator==(const LexoryGuess&) const = default;
    [[nodiscard]] static LexoryGuess decode(const common::JsonReader& reader);
};

// The student's game of the day as the service keeps it; every call answers the whole of it.
struct LexoryAttempt {
    QString date;
    qint64 puzzleNumber = 0;
    qint64 length = 0;
    QString category;
    std::optional<QString> hint;
    std::vector<LexoryGuess> guesses;
    QString status;
    bool usedHint = false;
    qint64 maxGuesses = 0;
    std::optional<QString> answer;

    // A status other than "playing" counts as over, and isWon() then tells a win from the rest.
    [[nodiscard]] bool isPlaying() const { return status == QLatin1String("playing"); }
    [[nodiscard]] bool isWon() const { return status == QLatin1String("won"); }
    bool operator==(const LexoryAttempt&) const = default;
    [[nodiscard]] static LexoryAttempt decode(const common::JsonReader& reader);
};

class LexoryAPI {
public:
    LexoryAPI() = delete;

    [[nodiscard]] static QCoro::Task<LexoryAttempt> fetch();
    [[nodiscard]] static QCoro::Task<LexoryAttempt> guess(QString word);
    [[nodiscard]] static QCoro::Task<LexoryAttempt> hint();
};
