#pragma once

#include "study/ExamQuestion.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcorotask.h>

#include <variant>
#include <vector>

// A whole number the same at every level, or one per level ("SL", "HL").
struct StudyLevelValue {
    struct PerLevel {
        qint64 sl = 0;
        qint64 hl = 0;
        bool operator==(const PerLevel&) const = default;
    };
    std::variant<qint64, PerLevel> value;

    [[nodiscard]] static StudyLevelValue scalar(qint64 n) { return {n}; }
    [[nodiscard]] static StudyLevelValue levels(qint64 sl, qint64 hl) { return {PerLevel{sl, hl}}; }
    [[nodiscard]] static StudyLevelValue decode(const QJsonValue& value, const QString& path);
    // "90 MIN", "110 MARKS", "SL 60 / HL 110 MARKS", for a paper set at `levels`.
    [[nodiscard]] QString display(const QStringList& levels, const QString& unit) const;
    bool operator==(const StudyLevelValue&) const = default;
};

struct StudyPaper {
    QString paper;
    QStringList levels;
    QString style;
    StudyLevelValue durationMin;
    StudyLevelValue totalMarks;
    QString blurb;

    [[nodiscard]] const QString& id() const { return paper; }
    // Papers are one paper when their keys are.
    bool operator==(const StudyPaper& other) const { return paper == other.paper; }
    [[nodiscard]] static StudyPaper decode(const common::JsonReader& reader);
};

struct StudySubject {
    QString id;
    QString label;
    std::vector<StudyPaper> papers;
    [[nodiscard]] static StudySubject decode(const common::JsonReader& reader);
};

struct StudyCatalog {
    std::vector<StudySubject> subjects;
    [[nodiscard]] static StudyCatalog decode(const common::JsonReader& reader);
};

using StudyQuestion = ExamQuestion;

struct StudyMarkPoint {
    QString point;
    bool awarded = false;
    QString note;
    [[nodiscard]] QString id() const { return point + QLatin1Char(':') + note; }
    bool operator==(const StudyMarkPoint&) const = default;
    [[nodiscard]] static StudyMarkPoint decode(const common::JsonReader& reader);
};

struct StudyFeedback {
    qint64 awarded = 0;
    qint64 max = 0;
    std::vector<StudyMarkPoint> markPoints;
    QStringList strengths;
    QStringList improvements;
    bool operator==(const StudyFeedback&) const = default;
    [[nodiscard]] static StudyFeedback decode(const common::JsonReader& reader);
};

struct StudySelfAssess {
    bool selfAssess = false;
    QStringList markPoints;
    qint64 max = 0;
    [[nodiscard]] static StudySelfAssess decode(const common::JsonReader& reader);
};

enum class StudyMode { practice, test };

// One finished question of a timed test; it never leaves the app.
struct StudyCompleted {
    QUuid id;
    StudyQuestion question;
    QString answer;
    StudyFeedback feedback;
};

// The exam-paper study tool's calls; each is one request with a session required.
class StudyAPI {
public:
    StudyAPI() = delete;

    [[nodiscard]] static QCoro::Task<StudyCatalog> catalog();
    [[nodiscard]] static QCoro::Task<StudyQuestion> question(StudySubject subject, StudyPaper paper,
                                                             QString level);
    // The service answers only right or wrong; the feedback is built here.
    [[nodiscard]] static QCoro::Task<StudyFeedback> gradeMCQ(StudyQuestion question, qsizetype selected);
    [[nodiscard]] static QCoro::Task<StudySelfAssess> markScheme(StudyQuestion question, QString answer);
    [[nodiscard]] static QCoro::Task<StudyFeedback> gradeWritten(StudyQuestion question, QString answer);
    [[nodiscard]] static QCoro::Task<void> logSelfAssessment(StudyQuestion question, qint64 awarded,
                                                             qint64 max);

    [[nodiscard]] static StudyFeedback multipleChoiceFeedback(const StudyQuestion& question, bool correct);
};
