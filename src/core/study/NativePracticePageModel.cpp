/*
 * Fetches papers, questions and verdicts through PracticeAPI and turns the replies into state for
 * the page. The usual path is loadOptions(), choosePaper(), nextQuestion(), answer(). The question
 * and grading calls share m_requestID, which nextQuestion() and changePaper() raise and answer()
 * just reads, so a verdict counts as long as its question is the current one.
 */
#include "study/NativePracticePageModel.h"

#include "service/PageCall.h"

NativePracticePageModel::NativePracticePageModel(QObject* parent) : QObject(parent) {}

QCoro::Task<void> NativePracticePageModel::loadOptions() {
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy(), [] { return PracticeAPI::options(); },
        [this](std::vector<PracticeOption> loaded) {
            m_options = std::move(loaded);
            m_error.reset();
        },
        [this](const QString& failure) { m_error = failure; });
    co_await std::move(call);
}

// The token is copied and compared with the live number later: a call made under 4 is stale once
// changePaper() makes it 5.
PageTicket NativePracticePageModel::sameRequest(quint64 token) {
    return PageTicket::onlyWhile([this, token] { return token == m_requestID; });
}

QCoro::Task<void> NativePracticePageModel::nextQuestion(PracticeOption option) {
    const quint64 token = ++m_requestID;
    m_error.reset();
    m_picked.reset();
    m_correct.reset();
    // A marking still out belongs to the older number from here on, so its flag is lowered by
    // hand.
    m_grading = false;
    auto call = runPageCall(
        this, sameRequest(token), PageBusy::shown(m_loading),
        [option = std::move(option)] { return PracticeAPI::question(option); },
        [this](ExamQuestion loaded) { m_question = std::move(loaded); },
        [this](const QString& failure) {
            m_error = failure;
            m_question.reset();
        });
    co_await std::move(call);
}

QCoro::Task<void> NativePracticePageModel::answer(qsizetype index) {
    // answersEnabled() does not look at loading, and the old question stays in m_question while
    // the next one loads; without the m_loading test a call could grade the question being
    // replaced.
    if (!answersEnabled() || m_loading || !m_question) co_return;
    if (!m_question->options || index < 0 || index >= m_question->options->size()) co_return;
    m_picked = index;
    auto call = runPageCall(
        this, sameRequest(m_requestID), PageBusy::shown(m_grading),
        [question = *m_question, index] { return PracticeAPI::grade(question, index); },
        [this](bool verdict) {
            m_correct = verdict;
            m_error.reset();
        },
        [this](const QString& failure) {
            m_error = failure;
            // Without a pick answersEnabled() is true again, so the same question can be answered
            // once more.
            m_picked.reset();
        });
    co_await std::move(call);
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
    // No page call runs here, so the signal has to be emitted by hand.
    emit changed();
}

void NativePracticePageModel::errorActionPressed() {
    if (m_choice) {
        (void)nextQuestion(*m_choice);
    } else {
        (void)loadOptions();
    }
}
