#pragma once

#include "overlay/TipResult.h"

#include <QFrame>

class QLabel;
class QPushButton;
class QWidget;

// The first sentence the coach would fix, with a margin note and a button that swaps in the
// suggested revision on the card (the student's document is never touched).
class SentenceFixCard : public QFrame {
    Q_OBJECT
public:
    SentenceFixCard(const TipResult& tip, const TipResult::SentenceFix& fix, QWidget* parent = nullptr);

    [[nodiscard]] bool isNoteRevealed() const { return m_noteRevealed; }
    [[nodiscard]] bool isFixed() const { return m_fixed; }

private:
    void revealNote();
    void applyFix();
    void styleSentenceBox();

    TipResult m_tip;
    TipResult::SentenceFix m_fix;
    bool m_noteRevealed = false;
    bool m_fixed = false;
    QLabel* m_sentence;
    QWidget* m_note;
    QPushButton* m_fixButton;
    QLabel* m_fixedLabel;
};
