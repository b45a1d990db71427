#pragma once

#include "common/JsonReader.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// One generated exam question, as "/api/exam/question" returns it to the study page and to
// quick practice alike. The study page needs the command term; quick practice does not.
struct ExamQuestion {
    enum class CommandTerm { required, optional };

    QString questionId;
    QString subject;
    QString paper;
    QString level;
    QString style;
    std::optional<QString> commandTerm;
    qint64 marks = 0;
    QString topic;
    QString prompt;
    std::optional<QString> stimulus;
    qint64 difficulty = 0;
    std::optional<QStringList> options;
    QString markSchemeToken;

    [[nodiscard]] const QString& id() const { return questionId; }

    [[nodiscard]] static ExamQuestion decode(const common::JsonReader& reader,
                                             CommandTerm commandTermRule = CommandTerm::optional);
};

// Multiple choice is style "mcq" with at least one option. A "mcq" question without options is
// answered in writing, so every question offers the student a control.
[[nodiscard]] bool isMultipleChoice(const ExamQuestion& question);

// "A" to "D" for the first four options, then the one-based number ("5", "6", ...).
[[nodiscard]] QString optionLetter(qsizetype index);

// "1 MARK", "0 MARKS", "4 MARKS".
[[nodiscard]] QString marksLabel(qint64 marks);

// "paper1".."paper3" read "Paper 1".."Paper 3"; any other key shows as it is.
[[nodiscard]] QString paperLabel(const QString& paper);

namespace examapi {

// POST "/api/exam/question" for a subject, paper and level.
[[nodiscard]] QCoro::Task<ExamQuestion> question(QString subject, QString paper, QString level,
                                                 ExamQuestion::CommandTerm commandTermRule);

// The grading body of a multiple-choice answer: the question's fields and the chosen index.
[[nodiscard]] QJsonObject multipleChoiceBody(const ExamQuestion& question, qsizetype selected);

// POSTs the multiple-choice body to "/api/exam/grade" and answers the service's verdict.
[[nodiscard]] QCoro::Task<bool> gradeMultipleChoice(ExamQuestion question, qsizetype selected);

// A compact JSON body.
[[nodiscard]] QByteArray compact(const QJsonObject& body);

}  // namespace examapi
