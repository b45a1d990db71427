#include "study/NativePracticePageModel.h"

#include "service/PageError.h"

#include <QPointer>

NativePracticePageModel::NativePracticePageModel(QObject* parent) : QObject(parent) {}

QCoro::Task<void> NativePracticePageModel::loadOptions() {
    QPointer self(this);
    std::optional<std::vector<PracticeOption>> loaded;
    std::optional<QString> failure;
    try {
        loaded = co_await PracticeAPI::options();
    } catch (...) {
        failure = pageErrorDescription(std::current_exception());
    }
    if (!self) co_return;
    if (loaded) {
        m_options = std::move(loaded);
        m_error.reset();
    } else {
        m_error = failure;
    }
    emit changed();
}

QCoro::Task<void> NativePracticePageModel::nextQuestion(PracticeOption option) {
    QPointer self(this);
    const quint64 token = ++m_requestID;
    m_loading = true;
    m_error.reset();
    m_picked.reset();
    m_correct.reset();
    m_grading = false;
    emit changed();
    std::optional<ExamQuestion> loaded;
    std::optional<QString> failure;
    try {
        loaded = co_await PracticeAPI::question(option);
    } catch (...) {
        failure = pageErrorDescription(std::current_exception());
    }
    if (!self || token != m_requestID) co_return;
    if (loaded) {
        m_question = std::move(loaded);
    } else {
        m_error = failure;
        m_question.reset();
    }
    m_loading = false;
    emit changed();
}

QCoro::Task<void> NativePracticePageModel::answer(qsizetype index) {
    if (!answersEnabled() || m_loading || !m_question) co_return;
    if (!m_question->options || index < 0 || index >= m_question->options->size()) co_return;
    QPointer self(this);
    const quint64 token = m_requestID;
    m_picked = index;
    m_grading = true;
    emit changed();
    std::optional<bool> verdict;
    std::optional<QString> failure;
    try {
        verdict = co_await PracticeAPI::grade(*m_question, index);
    } catch (...) {
        failure = pageErrorDescription(std::current_exception());
    }
    if (!self || token != m_requestID) co_return;
    if (verdict) {
        m_correct = verdict;
        m_error.reset();
    } else {
        m_error = failure;
        m_picked.reset();
    }
    m_grading = false;
    emit changed();
}

void NativePracticePageModel::choosePaper(qsizetype index) {
    if (!m_options || index < 0 || index >= static_cast<qsizetype>(m_options->size())) return;
    m_choice = (*m_options)[static_cast<size_t>(index)];
    (void)nextQuestion(*m_choice);
}

void NativePracticePageModel::nextQuestionPressed() {
    if (m_choice) (void)nextQuestion(*m_choice);
}

void NativePracticePageModel::changePaper() {
    ++m_requestID;
    m_choice.reset();
    m_question.reset();
    m_picked.reset();
    m_correct.reset();
    m_grading = false;
    m_loading = false;
    m_error.reset();
    emit changed();
}

void NativePracticePageModel::errorActionPressed() {
    if (m_choice) {
        (void)nextQuestion(*m_choice);
    } else {
        (void)loadOptions();
    }
}
