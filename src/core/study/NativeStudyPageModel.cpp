/*
 * Drives an exam-paper session from choosing a subject and paper through loading questions and
 * marking answers to feedback or test results. The phase decides which actions are accepted, and
 * the changed signal tells listeners to redraw. A question goes from loading to answering to
 * grading; practice then shows self-assessment or feedback, while a test records the answer and
 * loads the next question until the count or the clock runs out. API replies arrive later, so a
 * run generation lets those of an abandoned run be ignored. Both clocks stand still until
 * startClock has been called.
 */
#include "study/NativeStudyPageModel.h"

#include "common/Characters.h"
#include "common/Clock.h"
#include "common/LogCategories.h"
#include "common/Text.h"
#include "service/PageCall.h"
#include "service/ToolsAPI.h"

#include <QPointer>

#include <algorithm>
#include <variant>

namespace {

// Starts a task that nobody awaits; the task guards its own object.
void launch(QCoro::Task<void> task) {
    (void)task;
}

// An already finished task, for the path in submitCurrent that has no follow-up but must still
// return a task like the other paths.
QCoro::Task<void> nothingMore() {
    co_return;
}

// Counted in characters after trimming. canSubmitWritten, tick and submitCurrent share it, so what
// may be submitted and what is marked when the clock runs out stay in agreement.
constexpr int shortestWrittenAnswer = 3;

}  // namespace

NativeStudyPageModel::NativeStudyPageModel(QObject* parent) : QObject(parent) {
    m_timer.setInterval(1000);
    // A coarse timer may fire somewhat early or late; onTimerFired measures the time that really
    // passed, so the clocks do not depend on its precision.
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &NativeStudyPageModel::onTimerFired);
}

// ---- Derived texts ----

QString NativeStudyPageModel::headingTitle() const {
    if (m_paper) {
        return (m_subject ? m_subject->label : QStringLiteral("Study")) + QStringLiteral(" · ") +
               paperLabel(m_paper->paper);
    }
    if (m_subject) return m_subject->label;
    return QStringLiteral("Study");
}

std::optional<QString> NativeStudyPageModel::headingSubtitle() const {
    // An untimed question has no timer label, so the subtitle is then absent rather than the
    // general sentence below.
    if (m_phase == StudyPhase::answering) return timerLabel();
    return QStringLiteral("Full exam practice with immediate feedback or one test clock.");
}

// Minutes are not split into hours: 5400 seconds reads "90:00" and 65 reads "01:05". Without a
// running clock for the current mode there is no label at all.
std::optional<QString> NativeStudyPageModel::timerLabel() const {
    const std::optional<int> value = m_mode == StudyMode::test ? m_testRemaining : m_practiceRemaining;
    if (!value) return std::nullopt;
    const int seconds = std::max(0, *value);
    return QString::asprintf("%02d:%02d", seconds / 60, seconds % 60);
}

// Surrounding spaces do not count, so "  ab " has two characters and is refused. Only the grading
// phase is ruled out here; submitCurrent makes the stricter check that a question is being
// answered.
bool NativeStudyPageModel::canSubmitWritten() const {
    return m_phase != StudyPhase::grading &&
           common::characterCount(common::trimmed(m_answer)) >= shortestWrittenAnswer;
}

// ---- Catalog and setup ----

QCoro::Task<void> NativeStudyPageModel::loadCatalog() {
    // Only the error is cleared, so a catalog loaded earlier stays usable during a reload and
    // after a failed one.
    m_catalogError.reset();
    emit changed();
    auto call = runPageCall(
        this, PageTicket::latest(m_catalogLoads), PageBusy(), [] { return StudyAPI::catalog(); },
        [this](StudyCatalog loaded) { m_catalog = std::move(loaded); },
        [this](const QString& failure) { m_catalogError = failure; });
    co_await std::move(call);
}

// An index outside the catalog leaves the current choice untouched. A valid one drops the paper
// and mode, which belonged to the previous subject, and resetRunner announces the change.
void NativeStudyPageModel::chooseSubject(qsizetype index) {
    if (!m_catalog || index < 0 || index >= static_cast<qsizetype>(m_catalog->subjects.size())) return;
    m_subject = m_catalog->subjects[static_cast<size_t>(index)];
    m_paper.reset();
    m_mode.reset();
    resetRunner();
}

void NativeStudyPageModel::choosePaper(qsizetype index) {
    if (!m_subject || index < 0 || index >= static_cast<qsizetype>(m_subject->papers.size())) return;
    m_paper = m_subject->papers[static_cast<size_t>(index)];
    const QStringList& levels = m_paper->levels;
    // SL is preferred wherever it stands in the list: HL and SL give SL, HL alone gives HL. A
    // paper without levels falls back to HL, so m_level is set in each case.
    if (levels.contains(QStringLiteral("SL"))) {
        m_level = QStringLiteral("SL");
    } else {
        m_level = levels.isEmpty() ? QStringLiteral("HL") : levels.front();
    }
    m_mode.reset();
    resetRunner();
}

void NativeStudyPageModel::changeSubject() {
    m_subject.reset();
    m_paper.reset();
    resetRunner();
}

void NativeStudyPageModel::changePaper() {
    m_paper.reset();
    m_mode.reset();
    resetRunner();
}

void NativeStudyPageModel::chooseLevel(const QString& level) {
    m_level = level;
    emit changed();
}

void NativeStudyPageModel::chooseMode(StudyMode mode) {
    m_mode = mode;
    emit changed();
}

void NativeStudyPageModel::setPracticeTimed(bool on) {
    m_practiceTimed = on;
    emit changed();
}

void NativeStudyPageModel::setTestCount(int count) {
    m_testCount = count;
    emit changed();
}

void NativeStudyPageModel::setTestDuration(int minutes) {
    m_testDuration = minutes;
    emit changed();
}

void NativeStudyPageModel::getQuestionPressed() {
    launch(getQuestion(std::nullopt));
}

void NativeStudyPageModel::startTest() {
    // This must come before getQuestion, which captures the generation; raised afterwards, it
    // would make the first question's own reply look stale.
    beginNewRun();
    m_completed.clear();
    m_testIndex = 0;
    // The clock is set before the first question has loaded, so loading time counts towards the
    // test. A duration of 45 minutes gives 2700 seconds.
    m_testRemaining = m_testDuration * 60;
    launch(getQuestion(0));
}

// ---- The runner ----

void NativeStudyPageModel::beginNewRun() {
    // Replies that captured the old number no longer match and are dropped by their tickets.
    ++m_generation;
    m_testClockEnded = false;
}

void NativeStudyPageModel::setPhase(StudyPhase phase) {
    m_phase = phase;
    emit changed();
}

QCoro::Task<void> NativeStudyPageModel::getQuestion(std::optional<int> nextIndex) {
    if (!m_subject || !m_paper) co_return;
    const quint64 generation = m_generation;
    // Asking again within the same run keeps the generation, so this second number tells a
    // superseded load from the latest one.
    const quint64 load = m_questionLoads.begin();
    m_phase = StudyPhase::loading;
    m_error.reset();
    m_markingFailed = false;
    m_answer.clear();
    m_selectedOption.reset();
    m_feedback.reset();
    m_markPoints.clear();
    m_checkedPoints.clear();
    emit changed();

    // A reply of an earlier run, of a superseded load, or one that arrives after the test
    // clock has closed the test changes nothing.
    auto call = runPageCall(
        this, PageTicket::onlyWhile([this, generation, load] {
            return generation == m_generation && m_questionLoads.isLatest(load) && !m_testClockEnded &&
                   m_phase == StudyPhase::loading;
        }),
        PageBusy(),
        [subject = *m_subject, paper = *m_paper, level = m_level] {
            return StudyAPI::question(subject, paper, level);
        },
        [this, nextIndex](StudyQuestion loaded) {
            m_question = std::move(loaded);
            if (nextIndex) m_testIndex = *nextIndex;
            // Timed practice allows one minute a mark: a question worth 4 marks starts at 240
            // seconds, shown as "04:00".
            if (m_mode == StudyMode::practice && m_practiceTimed)
                m_practiceRemaining = static_cast<int>(m_question->marks * 60);
            m_phase = StudyPhase::answering;
        },
        [this](const QString& failure) {
            m_error = failure;
            m_phase = StudyPhase::error;
        });
    co_await std::move(call);
}

void NativeStudyPageModel::startClock() {
    // A second call while the timer runs must not move m_lastSecond, or the part of a second
    // already passed would be lost.
    if (m_timer.isActive()) return;
    m_lastSecond = common::Clock::monotonicMilliseconds();
    m_timer.start();
}

void NativeStudyPageModel::onTimerFired() {
    // Whole seconds on the monotonic clock, so a late or coalesced timer neither loses nor
    // gains time.
    const qint64 now = common::Clock::monotonicMilliseconds();
    const qint64 seconds = (now - m_lastSecond) / 1000;
    if (seconds <= 0) return;
    // Only whole seconds are taken off. After 2300 ms there are two ticks and the remaining 300 ms
    // count towards the next firing. The loop below is capped at one day's worth of ticks, which
    // bounds the work after a very long pause.
    m_lastSecond += seconds * 1000;
    for (qint64 i = 0; i < std::min<qint64>(seconds, 24 * 3600); ++i) tick();
}

// Moves the clock of the current mode on by one second. The practice clock runs only while a
// question is being answered; the test clock also runs during loading, grading and errors, and
// stops at the results. Expiry comes at the tick that finds 1 left, so 3 goes to 2, then 1, then
// ends without showing zero.
void NativeStudyPageModel::tick() {
    if (m_mode == StudyMode::practice && m_phase == StudyPhase::answering && m_practiceTimed &&
        m_practiceRemaining) {
        if (*m_practiceRemaining > 1) {
            --*m_practiceRemaining;
            emit changed();
        } else {
            // Cleared before submitting, so later ticks cannot submit again. If the answer is too
            // short, submitCurrent returns to answering and the student goes on without a clock.
            m_practiceRemaining.reset();
            emit changed();
            launch(submitCurrent());
        }
        return;
    }
    if (m_mode != StudyMode::test || m_phase == StudyPhase::results || !m_testRemaining) return;
    if (*m_testRemaining > 1) {
        --*m_testRemaining;
        emit changed();
        return;
    }

    m_testRemaining.reset();
    // Set before anything is submitted: testStep and the failure handler read it to end the test
    // instead of going on, and a question still loading is refused because of it.
    m_testClockEnded = true;
    if (m_phase == StudyPhase::answering && m_question) {
        const QString answered = common::trimmed(m_answer);
        const bool multipleChoice = isMultipleChoice(*m_question);
        const bool gradeable = multipleChoice ? m_selectedOption.has_value()
                                              : common::characterCount(answered) >= shortestWrittenAnswer;
        if (gradeable) {
            // Graded and recorded when the grading arrives; the test then shows its results.
            launch(submitCurrent());
            return;
        }
        // An open question with nothing to mark still enters the results, with zero marks, so it
        // counts against the total.
        appendTimeOut(*m_question);
    }
    // Also reached while a question loads or is being graded. Results then appear at once, and a
    // grading that arrives later is added to them by testStep.
    endTest();
}

void NativeStudyPageModel::appendTimeOut(const StudyQuestion& question) {
    m_completed.push_back(record(question, QString(), QStringLiteral("Time expired.")));
}

void NativeStudyPageModel::endTest() {
    m_testRemaining.reset();
    setPhase(StudyPhase::results);
    launch(reportDaily());
}

// Builds the entry for a question that was never marked: zero out of its full marks, with the
// given text as the only remark.
StudyCompleted NativeStudyPageModel::record(const StudyQuestion& question, QString answer,
                                            QString improvement) {
    return {QUuid::createUuid(), question, std::move(answer),
            StudyFeedback{0, question.marks, {}, {}, {std::move(improvement)}}};
}

void NativeStudyPageModel::resetRunner() {
    beginNewRun();
    m_phase = StudyPhase::setup;
    // This emits changed itself, so listeners see the setup phase once before the clocks and
    // completed answers are cleared, and again at the end.
    resetQuestionOnly();
    m_practiceRemaining.reset();
    m_testRemaining.reset();
    m_completed.clear();
    m_error.reset();
    emit changed();
}

void NativeStudyPageModel::resetQuestionOnly() {
    m_markingFailed = false;
    m_question.reset();
    m_answer.clear();
    m_selectedOption.reset();
    m_feedback.reset();
    m_markPoints.clear();
    m_checkedPoints.clear();
    m_error.reset();
    emit changed();
}

QCoro::Task<void> NativeStudyPageModel::reportDaily() {
    if (m_dailyReported) co_return;
    // Set before the call is sent, so a second finish during the wait does not report twice.
    // Resetting the runner leaves it set.
    m_dailyReported = true;
    emit changed();
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy(), [] { return ToolsAPI::completeDaily(QStringLiteral("study")); },
        [] {},
        // A failed report is not retried and not shown.
        [](const QString&) { qCInfo(common::lcStudy) << "the study daily report failed"; });
    co_await std::move(call);
}

// ---- Answering ----

void NativeStudyPageModel::setAnswer(const QString& answer) {
    // Unchanged text emits nothing, so a listener that writes the same text back while redrawing
    // does not start an endless round of signals.
    if (m_answer == answer) return;
    m_answer = answer;
    emit changed();
}

void NativeStudyPageModel::chooseOption(qsizetype index) {
    if (m_phase != StudyPhase::answering || !m_question || !isMultipleChoice(*m_question)) return;
    if (index < 0 || index >= m_question->options->size()) return;
    m_selectedOption = index;
    // The option's index doubles as the answer text, so choosing index 2 is recorded as "2". Both
    // values must be set before submitCurrent, which reads them as soon as it starts.
    m_answer = QString::number(index);
    emit changed();
    launch(submitCurrent());
}

QCoro::Task<void> NativeStudyPageModel::submitCurrent() {
    if (!m_question || m_phase != StudyPhase::answering) co_return;
    const quint64 generation = m_generation;
    // The question and answer are copied because the members can change while marking is awaited;
    // the result must be stored with what was actually sent.
    const StudyQuestion question = *m_question;
    const QString answered = common::trimmed(m_answer);
    const bool testMode = m_mode == StudyMode::test;
    const bool multipleChoice = isMultipleChoice(question);
    // Leaving the answering phase makes a second submission stop at the check above. The early
    // exits below therefore have to restore it.
    setPhase(StudyPhase::grading);

    if (multipleChoice && !m_selectedOption) {
        setPhase(StudyPhase::answering);
        co_return;
    }
    if (!multipleChoice && common::characterCount(answered) < shortestWrittenAnswer) {
        m_error = QStringLiteral("Write an answer before moving on.");
        setPhase(StudyPhase::answering);
        co_return;
    }

    using Graded = std::variant<StudyFeedback, StudySelfAssess>;
    auto call = runPageCall(
        this, PageTicket::onlyWhile([this, generation] { return generation == m_generation; }), PageBusy(),
        [question, answered, testMode, multipleChoice, selected = m_selectedOption]() -> QCoro::Task<Graded> {
            if (multipleChoice) co_return co_await StudyAPI::gradeMCQ(question, *selected);
            if (testMode) co_return co_await StudyAPI::gradeWritten(question, answered);
            co_return co_await StudyAPI::markScheme(question, answered);
        },
        [this, question, answered, testMode](Graded graded) -> QCoro::Task<void> {
            m_error.reset();
            m_markingFailed = false;
            if (testMode) return testStep(question, answered, std::get<StudyFeedback>(std::move(graded)));
            // The practice clock is dropped only once marking has succeeded. After a failure the
            // phase returns to answering and any time left runs on.
            m_practiceRemaining.reset();
            if (const auto* scheme = std::get_if<StudySelfAssess>(&graded)) {
                m_markPoints = scheme->markPoints;
                m_checkedPoints.clear();
                setPhase(StudyPhase::selfAssess);
                return nothingMore();
            }
            m_feedback = std::get<StudyFeedback>(std::move(graded));
            setPhase(StudyPhase::feedback);
            return reportDaily();
        },
        [this, testMode](const QString& failure) {
            if (testMode && m_testClockEnded) {
                // The test is over; its results stand without this question.
                if (m_phase != StudyPhase::results) endTest();
                return;
            }
            // The student's answer stays on the question, ready to be sent again.
            m_error = failure;
            m_markingFailed = true;
            m_phase = StudyPhase::answering;
        });
    co_await std::move(call);
}

QCoro::Task<void> NativeStudyPageModel::testStep(StudyQuestion question, QString answer,
                                                 StudyFeedback feedback) {
    m_completed.push_back({QUuid::createUuid(), std::move(question), std::move(answer), std::move(feedback)});
    // The index counts from zero, so with five questions the test ends after index 4.
    if (m_testClockEnded || m_testIndex + 1 >= m_testCount) {
        // The clock ran out during grading and endTest has already run, so the late entry only
        // needs a redraw.
        if (m_phase == StudyPhase::results) {
            emit changed();
        } else {
            endTest();
        }
        co_return;
    }
    co_await getQuestion(m_testIndex + 1);
}

// In a test a skip is recorded with zero marks and uses up one of the questions; in practice it
// leaves no record and simply loads another.
QCoro::Task<void> NativeStudyPageModel::skipCurrent() {
    if (!m_question || m_phase != StudyPhase::answering) co_return;
    if (m_mode == StudyMode::test) {
        m_completed.push_back(record(*m_question, QString(), QStringLiteral("Skipped.")));
        if (m_testIndex + 1 >= m_testCount) {
            endTest();
            co_return;
        }
        co_await getQuestion(m_testIndex + 1);
        co_return;
    }
    co_await getQuestion(std::nullopt);
}

void NativeStudyPageModel::toggleMarkPoint(qsizetype index) {
    if (m_phase != StudyPhase::selfAssess) return;
    // remove reports whether the point was ticked, so a failed removal means it has to be ticked
    // now.
    if (!m_checkedPoints.remove(index)) m_checkedPoints.insert(index);
    emit changed();
}

QCoro::Task<void> NativeStudyPageModel::finishSelfAssess() {
    // Only once per self-assessment: a second click finds the feedback already shown.
    if (m_phase != StudyPhase::selfAssess || !m_question) co_return;
    QPointer self(this);
    const StudyQuestion question = *m_question;
    const qint64 ticked = m_checkedPoints.size();
    const qint64 marks = question.marks;
    // More points can be ticked than the question has marks. With 4 marks, 6 ticks award 4 and
    // give no advice to rework; 1 tick awards 1 and does.
    const qint64 awarded = std::min(marks, ticked);
    StudyFeedback feedback{awarded, marks, {}, {}, {}};
    for (qsizetype i = 0; i < m_markPoints.size(); ++i) {
        feedback.markPoints.push_back({m_markPoints[i], m_checkedPoints.contains(i), QString()});
    }
    if (awarded >= 1) {
        feedback.strengths << QStringLiteral("You matched %1 mark-scheme point%2.")
                                  .arg(awarded)
                                  .arg(awarded == 1 ? QString() : QStringLiteral("s"));
    }
    if (ticked < marks) {
        feedback.improvements << QStringLiteral(
            "Rework the missing mark-scheme points, then retry the question.");
    }
    m_feedback = std::move(feedback);
    // Shown before the logging call, so the student does not wait for it and a repeated call is
    // turned away by the phase check.
    setPhase(StudyPhase::feedback);
    auto logged = runPageCall(
        this, PageTicket::any(), PageBusy(),
        [question, awarded, marks] { return StudyAPI::logSelfAssessment(question, awarded, marks); }, [] {},
        // The score is on screen already; a failed log changes nothing for the student.
        [](const QString&) { qCInfo(common::lcStudy) << "the self-assessment could not be logged"; });
    co_await std::move(logged);
    // The model may have been destroyed during the wait, and reportDaily would then touch freed
    // members.
    if (!self) co_return;
    co_await reportDaily();
}

// ---- Feedback and results ----

void NativeStudyPageModel::retry() {
    if (m_phase != StudyPhase::feedback) return;
    m_feedback.reset();
    m_answer.clear();
    m_selectedOption.reset();
    setPhase(StudyPhase::answering);
}

void NativeStudyPageModel::nextQuestion() {
    // This emits while the phase is still feedback and the question is already gone, so listeners
    // must cope with that pairing.
    resetQuestionOnly();
    launch(getQuestion(std::nullopt));
}

// Returns to setup with test mode chosen, keeping the subject, paper, level, count and duration.
// Raising the generation keeps a marking still under way out of the emptied results.
void NativeStudyPageModel::startAnother() {
    beginNewRun();
    m_completed.clear();
    m_testIndex = 0;
    m_testRemaining.reset();
    m_phase = StudyPhase::setup;
    m_mode = StudyMode::test;
    emit changed();
}
