/*
 * Sends a draft for review, either as an uploaded PDF or as plain text, and fetches the list of
 * subjects a draft can be reviewed for. Both review calls post to one endpoint and decode the same
 * result type. Nothing is remembered between calls: to have a review compared with an earlier one,
 * the caller passes that review's id back as the baseline.
 */
#include "tools/DraftAPI.h"

#include "service/ToolsAPI.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

DraftCriterion DraftCriterion::decode(const common::JsonReader& json) {
    // An absent "missing" flag stays distinct from false, because it is kept as an optional.
    return DraftCriterion{
        json.string(QStringLiteral("name")),       json.integer(QStringLiteral("score")),
        json.integer(QStringLiteral("score_max")), json.string(QStringLiteral("verdict")),
        json.string(QStringLiteral("finding")),    json.string(QStringLiteral("suggestion")),
        json.optBoolean(QStringLiteral("missing"))};
}

DraftReviewResult DraftReviewResult::decode(const common::JsonReader& json) {
    return DraftReviewResult{json.list<DraftCriterion>(QStringLiteral("criteria")),
                             json.optString(QStringLiteral("reviewId")),
                             json.optString(QStringLiteral("documentText"))};
}

DraftSubjectEnvelope DraftSubjectEnvelope::decode(const common::JsonReader& json) {
    return DraftSubjectEnvelope{json.stringList(QStringLiteral("subjects"))};
}

namespace {

// Shared by upload, which posts a multipart form, and recheck, which posts JSON.
const QString feedbackPath = QStringLiteral("/api/feedback");

bool hasBaseline(const std::optional<QString>& baselineID) {
    return baselineID && !baselineID->isEmpty();
}

}  // namespace

// Only whole names are compared: "Physics", "tok", "EE" leaves just "Physics", while a longer name
// that merely starts with "TOK" stays.
std::vector<QString> DraftAPI::reviewableSubjects(const std::vector<QString>& subjects) {
    std::vector<QString> kept;
    for (const QString& subject : subjects) {
        const QString upper = subject.toUpper();
        if (upper != u"TOK" && upper != u"EE" && upper != u"CAS") {
            kept.push_back(subject);
        }
    }
    return kept;
}

QCoro::Task<std::vector<QString>> DraftAPI::subjects() {
    const QByteArray reply = co_await ToolsAPI::request(QStringLiteral("/api/native/subjects"));
    co_return reviewableSubjects(
        DraftSubjectEnvelope::decode(common::JsonReader::fromDocument(reply)).subjects);
}

QCoro::Task<DraftReviewResult> DraftAPI::upload(QUrl file, QString subject, QString level,
                                                std::optional<QString> baselineID) {
    std::map<QString, QString> fields{{QStringLiteral("subject"), subject}, {QStringLiteral("level"), level}};
    // The check also covers the dereference below, which needs a value to be there. Without a
    // baseline the field is left out.
    if (hasBaseline(baselineID)) {
        fields.emplace(QStringLiteral("baselineReviewId"), *baselineID);
    }
    QString filename = QFileInfo(file.path()).fileName();
    // A URL whose path is empty or ends in a slash has no file name, so the form gets a stand-by
    // name.
    if (filename.isEmpty()) {
        filename = QStringLiteral("draft.pdf");
    }
    // The part is declared as PDF whatever the file's extension says, so callers must pass a PDF.
    const QByteArray reply =
        co_await ToolsAPI::multipart(feedbackPath, std::move(fields), QStringLiteral("file"), file, filename,
                                     QStringLiteral("application/pdf"));
    co_return DraftReviewResult::decode(common::JsonReader::fromDocument(reply));
}

// Same fields as upload, except that the draft travels as text inside the JSON body instead of as
// a file part.
QCoro::Task<DraftReviewResult> DraftAPI::recheck(QString text, QString subject, QString level,
                                                 std::optional<QString> baselineID) {
    QJsonObject body{{QStringLiteral("text"), text},
                     {QStringLiteral("subject"), subject},
                     {QStringLiteral("level"), level}};
    if (hasBaseline(baselineID)) {
        body.insert(QStringLiteral("baselineReviewId"), *baselineID);
    }
    const QByteArray reply = co_await ToolsAPI::request(
        feedbackPath, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), true);
    co_return DraftReviewResult::decode(common::JsonReader::fromDocument(reply));
}
