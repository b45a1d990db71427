#pragma once

#include "service/NativeWriteOrder.h"
#include "study/StudyAPI.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <qcorotask.h>

#include <optional>
#include <vector>

enum class StudyPhase { setup, loading, answering, grading, selfAssess, feedback, results, error };

// The exam-paper study page: catalog, setup, the question runner with its practice and test
// clocks, grading, self-assessment and results. Every change emits `changed()`.
//
// A run has a generation: "Start test", "Start another" and every reset begin a new one, and
// a reply that belongs to an older generation is dropped. Of two question loads the one
// started last wins. Once the test clock has ended a test no reply reopens it: a grading
// already under way is still recorded, but no further question is asked for.
class NativeStudyPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString level READ level NOTIFY changed)
    Q_PROPERTY(QString answer READ answer NOTIFY changed)
    Q_PROPERTY(bool practiceTimed READ practiceTimed NOTIFY changed)
    Q_PROPERTY(int testCount READ testCount NOTIFY changed)
    Q_PROPERTY(int testDuration READ testDuration NOTIFY changed)
    Q_PROPERTY(int testIndex READ testIndex NOTIFY changed)
    Q_PROPERTY(bool dailyReported READ dailyReported NOTIFY changed)
    Q_PROPERTY(QString headingTitle READ headingTitle NOTIFY changed)
public:
    static inline const std::vector<int> testCounts{5, 10, 15, 20};
    static inline const std::vector<int> testDurations{15, 30, 45, 60};

    explicit NativeStudyPageModel(QObject* parent = nullptr);

    // State.
    [[nodiscard]] const std::optional<StudyCatalog>& catalog() const { return m_catalog; }
    [[nodiscard]] const std::optional<QString>& catalogError() const { return m_catalogError; }
    [[nodiscard]] const std::optional<StudySubject>& subject() const { return m_subject; }
    [[nodiscard]] const std::optional<StudyPaper>& paper() const { return m_paper; }
    [[nodiscard]] const QString& level() const { return m_level; }
    [[nodiscard]] std::optional<StudyMode> mode() const { return m_mode; }
    [[nodiscard]] StudyPhase phase() const { return m_phase; }
    [[nodiscard]] const std::optional<StudyQuestion>& question() const { return m_question; }
    [[nodiscard]] const QString& answer() const { return m_answer; }
    [[nodiscard]] std::optional<qsizetype> selectedOption() const { return m_selectedOption; }
    [[nodiscard]] const std::optional<StudyFeedback>& feedback() const { return m_feedback; }
    [[nodiscard]] const QStringList& markPoints() const { return m_markPoints; }
    [[nodiscard]] const QSet<qsizetype>& checkedPoints() const { return m_checkedPoints; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    // The last marking of the answer shown failed: the answer stays for another Submit.
    [[nodiscard]] bool markingFailed() const { return m_markingFailed; }
    [[nodiscard]] bool practiceTimed() const { return m_practiceTimed; }
    [[nodiscard]] std::optional<int> practiceRemaining() const { return m_practiceRemaining; }
    [[nodiscard]] int testCount() const { return m_testCount; }
    [[nodiscard]] int testDuration() const { return m_testDuration; }
    [[nodiscard]] int testIndex() const { return m_testIndex; }
    [[nodiscard]] std::optional<int> testRemaining() const { return m_testRemaining; }
    [[nodiscard]] const std::vector<StudyCompleted>& completed() const { return m_completed; }
    [[nodiscard]] bool dailyReported() const { return m_dailyReported; }

    // Derived texts.
    [[nodiscard]] QString headingTitle() const;
    [[nodiscard]] std::optional<QString> headingSubtitle() const;
    // The running clock as "mm:ss"; none without one.
    [[nodiscard]] std::optional<QString> timerLabel() const;
    // Whether Submit may be pressed for a written answer.
    [[nodiscard]] bool canSubmitWritten() const;

    // Catalog and setup.
    QCoro::Task<void> loadCatalog();
    void chooseSubject(qsizetype index);
    void choosePaper(qsizetype index);
    void changeSubject();
    void changePaper();
    void chooseLevel(const QString& level);
    void chooseMode(StudyMode mode);
    void setPracticeTimed(bool on);
    void setTestCount(int count);
    void setTestDuration(int minutes);
    void getQuestionPressed();
    void startTest();

    // The runner.
    QCoro::Task<void> getQuestion(std::optional<int> nextIndex);
    // One second of both clocks.
    void tick();
    void resetRunner();
    void resetQuestionOnly();
    QCoro::Task<void> reportDaily();

    // Answering.
    void setAnswer(const QString& answer);
    void chooseOption(qsizetype index);
    QCoro::Task<void> submitCurrent();
    QCoro::Task<void> skipCurrent();
    void toggleMarkPoint(qsizetype index);
    QCoro::Task<void> finishSelfAssess();

    // Feedback and results.
    void retry();
    void nextQuestion();
    void startAnother();

    // Starts the page's once-a-second timer, which ticks the clocks by the monotonic clock.
    void startClock();

signals:
    void changed();

private:
    void onTimerFired();
    void setPhase(StudyPhase phase);
    void beginNewRun();
    void appendTimeOut(const StudyQuestion& question);
    void endTest();
    QCoro::Task<void> testStep(StudyQuestion question, QString answer, StudyFeedback feedback);
    static StudyCompleted record(const StudyQuestion& question, QString answer, QString improvement);

    std::optional<StudyCatalog> m_catalog;
    std::optional<QString> m_catalogError;
    std::optional<StudySubject> m_subject;
    std::optional<StudyPaper> m_paper;
    QString m_level = QStringLiteral("SL");
    std::optional<StudyMode> m_mode;
    StudyPhase m_phase = StudyPhase::setup;
    std::optional<StudyQuestion> m_question;
    QString m_answer;
    std::optional<qsizetype> m_selectedOption;
    std::optional<StudyFeedback> m_feedback;
    QStringList m_markPoints;
    QSet<qsizetype> m_checkedPoints;
    std::optional<QString> m_error;
    bool m_markingFailed = false;
    bool m_practiceTimed = false;
    std::optional<int> m_practiceRemaining;
    int m_testCount = 10;
    int m_testDuration = 30;
    int m_testIndex = 0;
    std::optional<int> m_testRemaining;
    std::vector<StudyCompleted> m_completed;
    bool m_dailyReported = false;

    quint64 m_generation = 0;  // the run replies belong to
    NativeWriteOrder m_questionLoads;
    NativeWriteOrder m_catalogLoads;
    bool m_testClockEnded = false;
    QTimer m_timer;
    qint64 m_lastSecond = 0;  // monotonic milliseconds up to which seconds were ticked
};
