#pragma once

#include <QString>

// What the overlay is doing; `text` is the tip's display text or the error message.
struct FeedbackStage {
    enum class Kind { idle, capturing, streaming, tip, error, couldNotRead };
    Kind kind = Kind::idle;
    QString text;

    static FeedbackStage idle() { return {Kind::idle, {}}; }
    static FeedbackStage capturing() { return {Kind::capturing, {}}; }
    static FeedbackStage streaming() { return {Kind::streaming, {}}; }
    static FeedbackStage tip(QString displayText) { return {Kind::tip, std::move(displayText)}; }
    static FeedbackStage error(QString message) { return {Kind::error, std::move(message)}; }
    static FeedbackStage couldNotRead() { return {Kind::couldNotRead, {}}; }

    bool operator==(const FeedbackStage&) const = default;
};
