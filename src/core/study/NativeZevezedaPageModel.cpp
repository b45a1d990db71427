/*
 * Keeps the puzzle's progress: one optional answer per round and the index of the round shown.
 * restore() must run before answer() has any effect, since it creates the answer slots. Each
 * accepted answer is saved at once, while the current round is not saved but worked out again from
 * the answers.
 */
#include "study/NativeZevezedaPageModel.h"

#include "study/StudySettings.h"

NativeZevezedaPageModel::NativeZevezedaPageModel(QObject* parent)
    : NativeZevezedaPageModel(zeveZedaToday(), parent) {}

NativeZevezedaPageModel::NativeZevezedaPageModel(ZeveZedaPuzzle puzzle, QObject* parent)
    : QObject(parent), m_puzzle(std::move(puzzle)) {}

const ZeveZedaRound& NativeZevezedaPageModel::currentRound() const {
    return m_puzzle.rounds.at(static_cast<size_t>(m_current));
}

std::optional<QString> NativeZevezedaPageModel::currentAnswer() const {
    if (m_current < 0 || m_current >= static_cast<int>(m_answers.size())) return std::nullopt;
    return m_answers[static_cast<size_t>(m_current)];
}

QString NativeZevezedaPageModel::subtitle() const {
    return QStringLiteral("#%1 · round %2 of %3")
        .arg(m_puzzle.number)
        .arg(m_current + 1)
        .arg(m_puzzle.rounds.size());
}

void NativeZevezedaPageModel::restore() {
    const auto stored = StudySettings::zevezedaAnswers(m_puzzle.date);
    // A saved list of another length does not fit this puzzle's rounds and is treated like no
    // saved list.
    if (stored && stored->size() == static_cast<qsizetype>(m_puzzle.rounds.size())) {
        m_answers.clear();
        for (const QString& entry : *stored) {
            m_answers.push_back(entry.isEmpty() ? std::nullopt : std::optional(entry));
        }
        const auto firstOpen = std::find(m_answers.begin(), m_answers.end(), std::nullopt);
        // Continues at the first open round: with only the first of three answered the index
        // becomes 1. With all answered it is 2, the last round.
        m_current = firstOpen == m_answers.end() ? static_cast<int>(m_answers.size()) - 1
                                                 : static_cast<int>(firstOpen - m_answers.begin());
    } else {
        m_answers.assign(m_puzzle.rounds.size(), std::nullopt);
    }
    emit changed();
}

void NativeZevezedaPageModel::answer(const QString& label) {
    if (m_current < 0 || m_current >= static_cast<int>(m_answers.size())) return;
    auto& slot = m_answers[static_cast<size_t>(m_current)];
    // The first answer to a round is final.
    if (slot) return;
    slot = label;
    QStringList stored;
    // Open rounds are stored as empty strings, which keeps positions and length intact for
    // restore().
    for (const auto& entry : m_answers) stored << entry.value_or(QString());
    StudySettings::setZevezedaAnswers(m_puzzle.date, stored);
    emit changed();
}

void NativeZevezedaPageModel::nextRound() {
    if (!currentAnswer() || isLastRound()) return;
    ++m_current;
    emit changed();
}
