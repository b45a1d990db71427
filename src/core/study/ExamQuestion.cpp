/*
 * Fetches a generated exam question, turns its JSON into a value and sends a chosen option off to
 * be graded. question() posts the subject, paper and level and decodes the reply. The student's
 * choice later goes through gradeMultipleChoice(), which sends the question's own fields back with
 * it, markSchemeToken among them. The small helpers in between hold no state: they make labels or
 * tell a multiple-choice question from a written one.
 */
#include "study/ExamQuestion.h"

#include "service/ToolsAPI.h"

#include <QJsonDocument>

// Only commandTerm depends on the rule: required reads it with string(), like the plain fields
// around it, while optional reads it with optString() and so lets it be absent.
ExamQuestion ExamQuestion::decode(const common::JsonReader& reader, CommandTerm commandTermRule) {
    ExamQuestion question;
    question.questionId = reader.string(QStringLiteral("questionId"));
    question.subject = reader.string(QStringLiteral("subject"));
    question.paper = reader.string(QStringLiteral("paper"));
    question.level = reader.string(QStringLiteral("level"));
    question.style = reader.string(QStringLiteral("style"));
    question.commandTerm = commandTermRule == CommandTerm::required
                               ? std::optional(reader.string(QStringLiteral("commandTerm")))
                               : reader.optString(QStringLiteral("commandTerm"));
    question.marks = reader.integer(QStringLiteral("marks"));
    question.topic = reader.string(QStringLiteral("topic"));
    question.prompt = reader.string(QStringLiteral("prompt"));
    question.stimulus = reader.optString(QStringLiteral("stimulus"));
    question.difficulty = reader.integer(QStringLiteral("difficulty"));
    // An absent list leaves options without a value, which isMultipleChoice() treats the same as
    // an empty list.
    if (auto options = reader.optStringList(QStringLiteral("options"))) {
        question.options = QStringList(options->begin(), options->end());
    }
    question.markSchemeToken = reader.string(QStringLiteral("markSchemeToken"));
    return question;
}

bool isMultipleChoice(const ExamQuestion& question) {
    return question.style == QLatin1String("mcq") && question.options && !question.options->isEmpty();
}

// The index is zero-based: 0 gives "A", 3 gives "D", and 4 falls through to 4 + 1, so "5". A
// negative index takes the number path too, so -1 reads "0".
QString optionLetter(qsizetype index) {
    if (index >= 0 && index < 4) return QString(QChar(static_cast<char16_t>(u'A' + index)));
    return QString::number(index + 1);
}

QString marksLabel(qint64 marks) {
    return QString::number(marks) + (marks == 1 ? QStringLiteral(" MARK") : QStringLiteral(" MARKS"));
}

QString paperLabel(const QString& paper) {
    if (paper == QLatin1String("paper1")) return QStringLiteral("Paper 1");
    if (paper == QLatin1String("paper2")) return QStringLiteral("Paper 2");
    if (paper == QLatin1String("paper3")) return QStringLiteral("Paper 3");
    return paper;
}

namespace examapi {

QByteArray compact(const QJsonObject& body) {
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// The arguments are taken by value because the coroutine suspends at the request, and a reference
// could outlive what the caller passed.
QCoro::Task<ExamQuestion> question(QString subject, QString paper, QString level,
                                   ExamQuestion::CommandTerm commandTermRule) {
    const QJsonObject body{{QStringLiteral("subject"), subject},
                           {QStringLiteral("paper"), paper},
                           {QStringLiteral("level"), level}};
    const QByteArray reply =
        co_await ToolsAPI::request(QStringLiteral("/api/exam/question"), "POST", compact(body), true);
    co_return ExamQuestion::decode(common::JsonReader::fromDocument(reply), commandTermRule);
}

// The zero-based index goes out twice, as text and as a number: the third option sends "2" and 2,
// not the "C" that optionLetter() gives for it.
QJsonObject multipleChoiceBody(const ExamQuestion& question, qsizetype selected) {
    return QJsonObject{
        {QStringLiteral("markSchemeToken"), question.markSchemeToken},
        {QStringLiteral("answer"), QString::number(selected)},
        {QStringLiteral("selectedOption"), static_cast<qint64>(selected)},
        {QStringLiteral("mcqAwarded"), 0},
        {QStringLiteral("questionId"), question.questionId},
        {QStringLiteral("subject"), question.subject},
        {QStringLiteral("paper"), question.paper},
        {QStringLiteral("level"), question.level},
        {QStringLiteral("topic"), question.topic},
        {QStringLiteral("questionPrompt"), question.prompt},
        {QStringLiteral("marks"), question.marks},
        {QStringLiteral("difficulty"), question.difficulty},
    };
}

QCoro::Task<bool> gradeMultipleChoice(ExamQuestion question, qsizetype selected) {
    const QByteArray reply = co_await ToolsAPI::request(
        QStringLiteral("/api/exam/grade"), "POST", compact(multipleChoiceBody(question, selected)), true);
    co_return common::JsonReader::fromDocument(reply).boolean(QStringLiteral("correct"));
}

}  // namespace examapi
