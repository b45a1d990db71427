#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct ZeveZedaChoice {
    QString label;  // "1–2", "3–4", "5–6": what an answer stores
    QString range;  // the band's name
    bool operator==(const ZeveZedaChoice&) const = default;
};

struct ZeveZedaRound {
    QString excerpt;
    QString subject;
    QString criterion;
    std::vector<ZeveZedaChoice> bands;
    QString correctBand;
    QString rationale;

    // 2 for the right band, 1 for a neighbour, 0 otherwise or unanswered.
    [[nodiscard]] int score(const std::optional<QString>& pick) const;
};

struct ZeveZedaPuzzle {
    QString date;  // the UTC day, "yyyy-MM-dd"
    qint64 number = 0;
    std::vector<ZeveZedaRound> rounds;

    [[nodiscard]] int maximum() const { return 2 * static_cast<int>(rounds.size()); }
    [[nodiscard]] int score(const std::vector<std::optional<QString>>& answers) const;
    // "🟩🟨⬛ · Orvanta Dave dev Edor #12 · 3/6 · 🐟"
    [[nodiscard]] QString shareText(const std::vector<std::optional<QString>>& answers) const;
};

// The puzzle of the UTC day of `now`, in Spanish for the language code "es", else in English.
[[nodiscard]] ZeveZedaPuzzle zeveZedaPuzzle(const QDateTime& now, const QString& languageCode);
// Today's puzzle for the current locale.
[[nodiscard]] ZeveZedaPuzzle zeveZedaToday();
