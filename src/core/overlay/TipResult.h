#pragma once

#include <QString>

#include <optional>

// The coaching tip that the model answers with, as one JSON object.
struct TipResult {
    std::optional<QString> subject;     // a coaching subject's raw value, as the model guessed it
    std::optional<QString> confidence;  // "low", "medium" or "high"
    QString problem;
    QString section;
    QString fix;
    std::optional<QString> whyItMatters;
    std::optional<QString> doneWhen;
    std::optional<QString> quote;     // the weak sentence, copied from the student's text
    std::optional<QString> revision;  // that sentence rewritten

    // The span from the first "{" to the last "}" of the answer, decoded strictly; nothing
    // when there is no such span or it does not decode. Never throws.
    [[nodiscard]] static std::optional<TipResult> parse(const QString& answer);

    // The labelled text that the overlay shows.
    [[nodiscard]] QString displayText() const;

    struct SentenceFix {
        QString quote;
        QString revision;
        bool operator==(const SentenceFix&) const = default;
    };
    // The quote and revision, trimmed, when the quote really occurs in `documentText`
    // (ignoring case, accents and line breaks) and the revision changes more than spacing.
    [[nodiscard]] std::optional<SentenceFix> sentenceFix(const QString& documentText) const;

    bool operator==(const TipResult&) const = default;
};
