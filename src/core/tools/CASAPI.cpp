/*
 * Builds the requests for CAS suggestions, experiences, evidence and projects, sends them through
 * ToolsAPI and decodes the replies that carry data. JSON calls share the small helpers at the top,
 * while evidence goes up as a multipart form with plain string fields. The coroutines take their
 * arguments by value, because a reference could dangle once the call is suspended on the network.
 * No state is kept between calls, so ids and contexts come from the caller each time.
 */
#include "tools/CASAPI.h"

#include "common/Characters.h"
#include "common/JsonReader.h"
#include "common/Text.h"
#include "service/NativeAPIClientError.h"
#include "service/ToolsAPI.h"
#include "tools/NativeCASTools.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Upper limit for an evidence label; a longer one is cut down to it in uploadEvidence, not
// refused.
constexpr qsizetype evidenceLabelLength = 120;

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// With no context the key is left out altogether, rather than sent as null or an empty string.
void addContext(QJsonObject& body, const std::optional<QString>& contextID) {
    if (contextID && !contextID->isEmpty()) {
        body.insert(QStringLiteral("workContextId"), *contextID);
    }
}

// T needs a static decode that takes a JsonReader; the reader is made from the whole reply body.
template <class T>
T decodeReply(const QByteArray& bytes) {
    return T::decode(common::JsonReader::fromDocument(bytes));
}

}  // namespace

QCoro::Task<CASSuggestion> CASAPI::suggest(QString title, CASStrand strand, QString description) {
    const QJsonObject body{{QStringLiteral("title"), title},
                           {QStringLiteral("strand"), cas::rawValue(strand)},
                           {QStringLiteral("description"), description}};
    const QByteArray reply =
        co_await ToolsAPI::request(QStringLiteral("/api/cas/ai/suggest-lo"), "POST", compact(body), true);
    co_return decodeReply<CASSuggestion>(reply);
}

// One sentence fills two fields: titleFrom derives the title from it, and the whole sentence,
// trimmed, becomes the description. The experience is filed as already completed, with the current
// date key as its start.
QCoro::Task<CASExperience> CASAPI::createExperience(QString sentence, CASStrand strand,
                                                    std::vector<qint64> outcomes,
                                                    std::optional<QString> contextID) {
    QJsonArray outcomeNumbers;
    for (const qint64 outcome : outcomes) {
        outcomeNumbers.append(outcome);
    }
    QJsonObject body{{QStringLiteral("title"), NativeCASTools::titleFrom(sentence)},
                     {QStringLiteral("strand"), cas::rawValue(strand)},
                     {QStringLiteral("description"), common::trimmed(sentence)},
                     {QStringLiteral("learning_outcomes"), outcomeNumbers},
                     {QStringLiteral("type"), QStringLiteral("experience")},
                     {QStringLiteral("status"), QStringLiteral("completed")},
                     {QStringLiteral("start_date"), NativeCASTools::localDateKey()}};
    addContext(body, contextID);
    const QByteArray reply =
        co_await ToolsAPI::request(QStringLiteral("/api/cas/experiences"), "POST", compact(body), true);
    // The service wraps the new experience in an outer object; only the inner one is handed on.
    co_return decodeReply<CASExperienceEnvelope>(reply).experience;
}

QCoro::Task<void> CASAPI::uploadEvidence(QString experienceID, QUrl fileURL, QString label,
                                         std::optional<QString> contextID) {
    std::map<QString, QString> fields{
        {QStringLiteral("experience_id"), experienceID},
        {QStringLiteral("label"), common::characterPrefix(label, evidenceLabelLength)},
        {QStringLiteral("locale"), NativeCASTools::localeLanguageCode()}};
    // Same rule as addContext, written out again because these fields are a string map and not a
    // JSON object.
    if (contextID && !contextID->isEmpty()) {
        fields.emplace(QStringLiteral("workContextId"), *contextID);
    }
    const QString filename = QFileInfo(fileURL.path()).fileName();
    co_await ToolsAPI::multipart(QStringLiteral("/api/cas/evidence/upload"), std::move(fields),
                                 QStringLiteral("file"), fileURL, filename, mimeType(fileURL));
}

QCoro::Task<std::vector<CASProject>> CASAPI::projects() {
    const QByteArray reply = co_await ToolsAPI::request(QStringLiteral("/api/cas/projects"));
    co_return decodeReply<CASProjectsEnvelope>(reply).projects;
}

QCoro::Task<void> CASAPI::createProject(QString title, std::vector<CASStrand> strands,
                                        std::optional<QString> contextID) {
    QJsonArray rawStrands;
    for (const CASStrand strand : strands) {
        rawStrands.append(cas::rawValue(strand));
    }
    QJsonObject body{{QStringLiteral("title"), title},
                     {QStringLiteral("strands"), rawStrands},
                     {QStringLiteral("start_date"), NativeCASTools::localDateKey()}};
    addContext(body, contextID);
    co_await ToolsAPI::request(QStringLiteral("/api/cas/projects"), "POST", compact(body), true);
}

// Dots are unreserved, so percent-encoding would leave "." and ".." as they are, and path
// normalisation could then turn /api/cas/projects/.. into /api/cas/. They are therefore refused by
// name. Other ids are encoded whole: "a/b?c" ends the path as a%2Fb%3Fc.
std::optional<QString> CASAPI::projectPath(const QString& id) {
    if (id.isEmpty() || id == u"." || id == u"..") {
        return std::nullopt;
    }
    for (const QChar c : id) {
        if (c.category() == QChar::Other_Control) {
            return std::nullopt;
        }
    }
    // One segment: "/" and "?" are escaped along with everything outside the unreserved set.
    return QStringLiteral("/api/cas/projects/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// The path is settled before the body is built, so a refused id sends nothing. The throw happens
// inside a coroutine, so the caller meets it when awaiting the task.
QCoro::Task<void> CASAPI::endProject(QString id, std::optional<QString> contextID) {
    const std::optional<QString> path = projectPath(id);
    if (!path) {
        throw NativeAPIClientError::server(QString::fromUtf8(invalidProjectIdText));
    }
    QJsonObject body{{QStringLiteral("end_date"), NativeCASTools::localDateKey()}};
    addContext(body, contextID);
    co_await ToolsAPI::request(*path, "PATCH", compact(body), true);
}

// Judged by the name alone, without opening the file. The suffix is what follows the last dot,
// lowercased: IMG.HEIC gives "heic" and so image/heic, which .heif files share.
QString CASAPI::mimeType(const QUrl& fileURL) {
    const QString extension = QFileInfo(fileURL.path()).suffix().toLower();
    if (extension == u"png") {
        return QStringLiteral("image/png");
    }
    if (extension == u"heic" || extension == u"heif") {
        return QStringLiteral("image/heic");
    }
    return QStringLiteral("image/jpeg");
}
