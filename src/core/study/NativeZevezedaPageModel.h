/*
 * Holds the state behind the puzzle page and announces changes through a single signal. Play
 * alternates between answer() and nextRound(), with restore() called first; score and share text
 * are computed from the answers on demand, so they cannot go stale.
 */
#pragma once

#include "study/ZeveZeda.h"

#include <QObject>

#include <optional>
#include <vector>

// The daily three-round band puzzle. The day's answers live in the user defaults, so a
// later visit the same UTC day shows the same progress.
class NativeZevezedaPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int current READ current NOTIFY changed)
    Q_PROPERTY(int score READ score NOTIFY changed)
    Q_PROPERTY(QString shareText READ shareText NOTIFY changed)
public:
    explicit NativeZevezedaPageModel(QObject* parent = nullptr);
    NativeZevezedaPageModel(ZeveZedaPuzzle puzzle, QObject* parent = nullptr);

    [[nodiscard]] const ZeveZedaPuzzle& puzzle() const { return m_puzzle; }
    [[nodiscard]] const std::vector<std::optional<QString>>& answers() const { return m_answers; }
    [[nodiscard]] int current() const { return m_current; }
    [[nodiscard]] const ZeveZedaRound& currentRound() const;
    // None while the round is open, and also before the first restore().
    [[nodiscard]] std::optional<QString> currentAnswer() const;
    [[nodiscard]] bool isLastRound() const {
        return m_current + 1 >= static_cast<int>(m_puzzle.rounds.size());
    }
    [[nodiscard]] int score() const { return m_puzzle.score(m_answers); }
    [[nodiscard]] QString shareText() const { return m_puzzle.shareText(m_answers); }
    [[nodiscard]] QString subtitle() const;

    void restore();
    void answer(const QString& label);
    void nextRound();

signals:
    void changed();

private:
    ZeveZedaPuzzle m_puzzle;
    // Empty until restore(), then one slot per round, in round order.
    std::vector<std::optional<QString>> m_answers;
    // Zero-based; subtitle() shows it plus one.
    int m_current = 0;
};
