#pragma once

#include "study/PracticeAPI.h"

#include <QObject>

#include <qcorotask.h>

#include <optional>
#include <vector>

class PageTicket;

// Quick practice: pick a paper, answer one multiple-choice question, see the verdict, go on.
// Question and grading replies belong to a request identity; a reply under an older one is
// dropped. Every change emits `changed()`.
class NativePracticePageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool grading READ grading NOTIFY changed)
    Q_PROPERTY(bool answersEnabled READ answersEnabled NOTIFY changed)
public:
    explicit NativePracticePageModel(QObject* parent = nullptr);

    [[nodiscard]] const std::optional<std::vector<PracticeOption>>& options() const { return m_options; }
    [[nodiscard]] const std::optional<PracticeOption>& choice() const { return m_choice; }
    [[nodiscard]] const std::optional<ExamQuestion>& question() const { return m_question; }
    [[nodiscard]] std::optional<qsizetype> picked() const { return m_picked; }
    [[nodiscard]] std::optional<bool> correct() const { return m_correct; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool grading() const { return m_grading; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    // Answer rows take clicks only while nothing is picked and nothing is being graded.
    [[nodiscard]] bool answersEnabled() const { return !m_picked && !m_grading; }

    QCoro::Task<void> loadOptions();
    QCoro::Task<void> nextQuestion(PracticeOption option);
    QCoro::Task<void> answer(qsizetype index);

    void choosePaper(qsizetype index);
    void nextQuestionPressed();
    void changePaper();
    void errorActionPressed();

signals:
    void changed();

private:
    // Replies apply while no later question or change of paper has come.
    [[nodiscard]] PageTicket sameRequest(quint64 token);

    std::optional<std::vector<PracticeOption>> m_options;
    std::optional<PracticeOption> m_choice;
    std::optional<ExamQuestion> m_question;
    std::optional<qsizetype> m_picked;
    std::optional<bool> m_correct;
    bool m_loading = false;
    bool m_grading = false;
    std::optional<QString> m_error;
    quint64 m_requestID = 0;
};
