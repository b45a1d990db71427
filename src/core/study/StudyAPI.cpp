/*
 * Talks to the exam service and turns its JSON replies into the study types. Each asynchronous
 * call builds a body where it needs one, awaits the reply and hands it to a static decode, which
 * for the catalog nests down through subjects to papers. Three calls share the grading path: POST
 * grades a written answer or, with a flag added, fetches the mark scheme, while PUT records a
 * self-assessed score. Multiple-choice feedback is put together locally from a right-or-wrong
 * result.
 */
#include "study/StudyAPI.h"

#include "service/ToolsAPI.h"

#include <QJsonObject>

using common::JsonReader;

namespace {

const QString gradePath = QStringLiteral("/api/exam/grade");

QStringList toStringList(const std::vector<QString>& items) {
    return QStringList(items.begin(), items.end());
}

// The fields that grading a written answer and fetching its mark scheme share.
QJsonObject writtenBody(const StudyQuestion& question, const QString& answer) {
    QJsonObject body{
        {QStringLiteral("markSchemeToken"), question.markSchemeToken},
        {QStringLiteral("answer"), answer},
        {QStringLiteral("subject"), question.subject},
        {QStringLiteral("level"), question.level},
        {QStringLiteral("questionPrompt"), question.prompt},
        {QStringLiteral("marks"), question.marks},
    };
    // The key is left out altogether when the question has no stimulus, rather than sent as null.
    if (question.stimulus) body.insert(QStringLiteral("stimulus"), *question.stimulus);
    return body;
}

}  // namespace

// Accepts two JSON shapes: 90 becomes the plain integer, {"SL": 60, "HL": 110} the per-level pair.
// Other kinds of value, null and text included, throw with the path of the field.
StudyLevelValue StudyLevelValue::decode(const QJsonValue& value, const QString& path) {
    if (value.isDouble()) return scalar(JsonReader::toInteger(value, path));
    if (!value.isObject()) {
        throw common::JsonDecodeError(path, QStringLiteral("expected an integer or an object of integers"));
    }
    const QJsonObject levels = value.toObject();
    PerLevel perLevel;
    for (auto it = levels.begin(); it != levels.end(); ++it) {
        // Every value must be an integer, as a dictionary of integers would demand.
        const qint64 n = JsonReader::toInteger(it.value(), path + QLatin1Char('.') + it.key());
        // Keys other than these two are still read as integers above, then dropped. A level that
        // is absent keeps its default, so {"HL": 110} gives sl 0 and hl 110.
        if (it.key() == QLatin1String("SL")) perLevel.sl = n;
        if (it.key() == QLatin1String("HL")) perLevel.hl = n;
    }
    return {perLevel};
}

QString StudyLevelValue::display(const QStringList& levels, const QString& unit) const {
    QString number;
    if (const auto* n = std::get_if<qint64>(&value)) {
        number = QString::number(*n);
    } else {
        const auto& perLevel = std::get<PerLevel>(value);
        // Equal figures collapse into one whatever the levels are, so 90 and 90 with the unit
        // "MIN" show as "90 MIN".
        if (perLevel.sl == perLevel.hl) {
            number = QString::number(perLevel.sl);
        } else if (levels.size() == 1) {
            // A paper set at one level shows that level's figure alone: levels ["HL"] with 60 and
            // 110 give 110. A single level with another name takes the SL figure.
            number = QString::number(levels.front() == QLatin1String("HL") ? perLevel.hl : perLevel.sl);
        } else {
            // An empty level list also ends up here, not just a list of several, and shows both
            // figures.
            number = QStringLiteral("SL %1 / HL %2").arg(perLevel.sl).arg(perLevel.hl);
        }
    }
    return number + QLatin1Char(' ') + unit;
}

StudyPaper StudyPaper::decode(const JsonReader& reader) {
    StudyPaper paper;
    paper.paper = reader.string(QStringLiteral("paper"));
    paper.levels = toStringList(reader.stringList(QStringLiteral("levels")));
    paper.style = reader.string(QStringLiteral("style"));
    // Keeps error paths free of a leading dot when the reader stands at the document root; a
    // nested reader yields its own path, a dot and the field name.
    const QString base = reader.path().isEmpty() ? QString() : reader.path() + QLatin1Char('.');
    // Both presence checks run before either value is decoded, so an absent key is reported as
    // "missing" and not as a value of the wrong shape.
    if (!reader.has(QStringLiteral("durationMin"))) {
        throw common::JsonDecodeError(base + QStringLiteral("durationMin"), QStringLiteral("missing"));
    }
    if (!reader.has(QStringLiteral("totalMarks"))) {
        throw common::JsonDecodeError(base + QStringLiteral("totalMarks"), QStringLiteral("missing"));
    }
    paper.durationMin = StudyLevelValue::decode(reader.raw(QStringLiteral("durationMin")),
                                                base + QStringLiteral("durationMin"));
    paper.totalMarks = StudyLevelValue::decode(reader.raw(QStringLiteral("totalMarks")),
                                               base + QStringLiteral("totalMarks"));
    paper.blurb = reader.string(QStringLiteral("blurb"));
    return paper;
}

StudySubject StudySubject::decode(const JsonReader& reader) {
    // The fields are filled by position, in the order the struct declares them. Since id and label
    // are both strings, swapping them in the struct would still compile and put each value in the
    // wrong field.
    return {reader.string(QStringLiteral("id")), reader.string(QStringLiteral("label")),
            reader.list<StudyPaper>(QStringLiteral("papers"))};
}

StudyCatalog StudyCatalog::decode(const JsonReader& reader) {
    return {reader.list<StudySubject>(QStringLiteral("subjects"))};
}

StudyMarkPoint StudyMarkPoint::decode(const JsonReader& reader) {
    return {reader.string(QStringLiteral("point")), reader.boolean(QStringLiteral("awarded")),
            reader.string(QStringLiteral("note"))};
}

StudyFeedback StudyFeedback::decode(const JsonReader& reader) {
    StudyFeedback feedback;
    feedback.awarded = reader.integer(QStringLiteral("awarded"));
    feedback.max = reader.integer(QStringLiteral("max"));
    // When the optional reader yields no list, value_or supplies an empty one, so a reply without
    // strengths or improvements still decodes.
    feedback.strengths =
        toStringList(reader.optStringList(QStringLiteral("strengths")).value_or(std::vector<QString>{}));
    feedback.improvements =
        toStringList(reader.optStringList(QStringLiteral("improvements")).value_or(std::vector<QString>{}));
    // Mark points come as objects or, from older graders, as plain strings.
    try {
        // If this throws, the assignment has not happened, so markPoints is still empty when the
        // fallback starts adding to it.
        feedback.markPoints = reader.list<StudyMarkPoint>(QStringLiteral("markPoints"));
    } catch (const common::JsonDecodeError&) {
        // The value_or call returns its vector by value, so the loop holds its own list and does
        // not depend on the temporary optional.
        for (const QString& text :
             reader.optStringList(QStringLiteral("markPoints")).value_or(std::vector<QString>{})) {
            // A plain string carries no verdict or note, so the point is stored as not awarded;
            // the total read into feedback.awarded is left as it is.
            feedback.markPoints.push_back({text, false, QString()});
        }
    }
    return feedback;
}

StudySelfAssess StudySelfAssess::decode(const JsonReader& reader) {
    return {reader.boolean(QStringLiteral("selfAssess")),
            toStringList(reader.stringList(QStringLiteral("markPoints"))),
            reader.integer(QStringLiteral("max"))};
}

QCoro::Task<StudyCatalog> StudyAPI::catalog() {
    const QByteArray reply =
        co_await ToolsAPI::request(QStringLiteral("/api/native/study/catalog"), "GET", std::nullopt, true);
    co_return StudyCatalog::decode(JsonReader::fromDocument(reply));
}

// By-value parameters are copied into the coroutine frame and so outlive the caller's arguments
// while the request is awaited, where references could dangle. The other coroutines here that take
// arguments depend on this too.
QCoro::Task<StudyQuestion> StudyAPI::question(StudySubject subject, StudyPaper paper, QString level) {
    co_return co_await examapi::question(subject.id, paper.paper, level, ExamQuestion::CommandTerm::required);
}

// All or nothing: a question worth 3 marks gives 3 of 3 or 0 of 3. Exactly one of strengths and
// improvements gets a line, and the other stays empty.
StudyFeedback StudyAPI::multipleChoiceFeedback(const StudyQuestion& question, bool correct) {
    if (correct) {
        return {
            question.marks,
            question.marks,
            {{QStringLiteral("Correct option selected."), true, QStringLiteral("Your answer is correct.")}},
            {QStringLiteral("Correct answer selected.")},
            {}};
    }
    return {0,
            question.marks,
            {{QStringLiteral("Incorrect option selected."), false,
              QStringLiteral("Review this topic and try again.")}},
            {},
            {QStringLiteral("Review this topic and try again.")}};
}

QCoro::Task<StudyFeedback> StudyAPI::gradeMCQ(StudyQuestion question, qsizetype selected) {
    const bool correct = co_await examapi::gradeMultipleChoice(question, selected);
    co_return multipleChoiceFeedback(question, correct);
}

QCoro::Task<StudySelfAssess> StudyAPI::markScheme(StudyQuestion question, QString answer) {
    QJsonObject body = writtenBody(question, answer);
    // This flag sets the request apart from gradeWritten, which posts to the same path; the reply
    // is then decoded as a mark scheme instead of feedback.
    body.insert(QStringLiteral("selfAssess"), true);
    const QByteArray reply = co_await ToolsAPI::request(gradePath, "POST", examapi::compact(body), true);
    co_return StudySelfAssess::decode(JsonReader::fromDocument(reply));
}

QCoro::Task<StudyFeedback> StudyAPI::gradeWritten(StudyQuestion question, QString answer) {
    QJsonObject body = writtenBody(question, answer);
    // These four fields go out only when the answer is to be graded; the mark scheme request does
    // without them.
    body.insert(QStringLiteral("questionId"), question.questionId);
    body.insert(QStringLiteral("paper"), question.paper);
    body.insert(QStringLiteral("topic"), question.topic);
    body.insert(QStringLiteral("difficulty"), question.difficulty);
    const QByteArray reply = co_await ToolsAPI::request(gradePath, "POST", examapi::compact(body), true);
    co_return StudyFeedback::decode(JsonReader::fromDocument(reply));
}

QCoro::Task<void> StudyAPI::logSelfAssessment(StudyQuestion question, qint64 awarded, qint64 max) {
    // Carries the score and what identifies the question, but neither the answer nor the mark
    // scheme token. Both numbers are sent exactly as the caller gives them.
    const QJsonObject body{
        {QStringLiteral("selfAssessScore"), awarded},
        {QStringLiteral("selfAssessMax"), max},
        {QStringLiteral("questionId"), question.questionId},
        {QStringLiteral("subject"), question.subject},
        {QStringLiteral("paper"), question.paper},
        {QStringLiteral("level"), question.level},
        {QStringLiteral("topic"), question.topic},
        {QStringLiteral("difficulty"), question.difficulty},
    };
    (void)co_await ToolsAPI::request(gradePath, "PUT", examapi::compact(body), true);
}
