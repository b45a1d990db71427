#include "school/SchoolDocHandler.h"

#include "common/Characters.h"
#include "common/LogCategories.h"
#include "platform/DesktopOpener.h"
#include "platform/Notifications.h"
#include "platform/Services.h"
#include "school/LibreOffice.h"
#include "school/OffThread.h"
#include "school/SchoolDocError.h"

#include <QFuture>
#include <QHash>
#include <QPromise>

#include <qcorofuture.h>

#include <deque>
#include <memory>
#include <optional>

namespace {

const QString wordTarget = QStringLiteral("docx:MS Word 2007 XML");
const QString htmlInputFilter = QStringLiteral("HTML (StarWriter)");

// Requests that change one key's files run one after another: each waits for the one before.
// Main thread only.
class KeyQueue {
public:
    // Holds the key from the end of `take` to the end of its scope.
    class Turn {
    public:
        explicit Turn(QString name) : m_name(std::move(name)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { KeyQueue::release(m_name); }

    private:
        QString m_name;
    };

    // Returns once the key is free; the caller then holds it with a Turn.
    static QCoro::Task<void> take(QString name) {
        auto found = waiting().find(name);
        if (found == waiting().end()) {
            waiting().insert(name, {});  // held, no one waiting
            co_return;
        }
        // A promise, not a timer's signal: awaiting a private signal binds a null reference.
        auto gate = std::make_shared<QPromise<void>>();
        gate->start();
        found->push_back(gate);
        QFuture<void> opened = gate->future();
        co_await opened;
    }

private:
    static QHash<QString, std::deque<std::shared_ptr<QPromise<void>>>>& waiting() {
        static QHash<QString, std::deque<std::shared_ptr<QPromise<void>>>> queues;
        return queues;
    }

    static void release(const QString& name) {
        auto found = waiting().find(name);
        if (found == waiting().end()) return;
        if (found->empty()) {
            waiting().erase(found);
            return;
        }
        // The next in line holds the key from now on; it resumes from the event loop, not
        // inside the finishing request.
        std::shared_ptr<QPromise<void>> next = found->front();
        found->pop_front();
        next->finish();
    }
};

QJsonObject documentObject(const QString& source, const QString& html) {
    return {{QStringLiteral("source"), source}, {QStringLiteral("html"), html}};
}

std::optional<QString> text(const QJsonObject& request, const char* field) {
    const QJsonValue value = request.value(QLatin1String(field));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// Saves and imports of one key answer in the order they came: the request's turn is taken
// before any of its work leaves the UI thread, where requests arrive one after another.
std::optional<QString> requestQueue(const QString& action, const QJsonObject& request) {
    if (action != QLatin1String("save") && action != QLatin1String("import")) return std::nullopt;
    const std::optional<QString> raw = text(request, "key");
    if (!raw || raw->isEmpty()) return std::nullopt;
    // The first 240 units hold the 120 scalars the key keeps.
    return QStringLiteral("request/") + action + u'/' +
           SchoolDocStore::safeKey(raw->left(2 * SchoolDocStore::maximumKeyLength));
}

QCoro::Task<QJsonObject> perform(QString action, QJsonObject request, SchoolDocHandler::Converter converter) {
    const std::optional<QString> queue = requestQueue(action, request);
    if (queue) {
        QCoro::Task<void> waiting = KeyQueue::take(*queue);
        co_await std::move(waiting);
    }
    std::optional<KeyQueue::Turn> turn;
    if (queue) turn.emplace(*queue);
    // Even the checks leave the UI thread: an import's text may be 36 MB. (Every task is made
    // before its await: g++ 12 destroys a capturing lambda inside a co_await twice.)
    QCoro::Task<SchoolDocStore::Checked> checking =
        offThread([action, request] { return SchoolDocStore::check(action, request); });
    SchoolDocStore::Checked checked = co_await std::move(checking);
    if (action == QLatin1String("open")) {
        QJsonObject document = co_await SchoolDocHandler::open(checked.key, converter);
        co_return document;
    }
    if (action == QLatin1String("import")) {
        QCoro::Task<std::optional<QByteArray>> decoding = offThread(
            [encoded = std::move(checked.encoded)] { return SchoolDocStore::decodeStrictly(encoded); });
        std::optional<QByteArray> bytes = co_await std::move(decoding);
        if (!bytes) throw SchoolDocError::badRequest();
        const QString key = SchoolDocStore::key(request);
        co_await SchoolDocHandler::importOriginal(key, checked.fileName, std::move(*bytes));
        QJsonObject document = co_await SchoolDocHandler::open(key, converter);
        co_return document;
    }
    if (action == QLatin1String("save")) {
        QJsonObject saved =
            co_await SchoolDocHandler::save(checked.key, checked.html, checked.meta, converter);
        co_return saved;
    }
    if (action == QLatin1String("list")) {
        QCoro::Task<QJsonObject> listing = offThread([] {
            SchoolDocStore::prune();
            return QJsonObject{{QStringLiteral("drafts"), SchoolDocStore::listDrafts()}};
        });
        QJsonObject listed = co_await std::move(listing);
        co_return listed;
    }
    if (action == QLatin1String("reveal")) {
        QCoro::Task<std::optional<QString>> finding =
            offThread([key = checked.key] { return SchoolDocStore::draftFile(key); });
        const std::optional<QString> draft = co_await std::move(finding);
        if (!draft) throw SchoolDocError::notFound();
        platform::Services::instance().desktopOpener().revealFile(*draft);
        co_return QJsonObject{{QStringLiteral("ok"), true}};
    }
    if (action == QLatin1String("notify")) {
        SchoolDocHandler::notify(text(request, "title").value_or(QStringLiteral("Orvanta")),
                                 text(request, "body").value_or(QString()));
        co_return QJsonObject{{QStringLiteral("ok"), true}};
    }
    throw SchoolDocError::badRequest();
}

QCoro::Task<void> answer(QString action, QJsonObject request, SchoolDocHandler::Converter converter,
                         SchoolDocHandler::Reply reply) {
    QJsonObject result;
    QString error;
    try {
        result = co_await perform(action, request, converter);
    } catch (const SchoolDocError& failure) {
        error = failure.code();
    } catch (...) {
        qCWarning(common::lcSchool).noquote()
            << "the school document action" << action << "failed unexpectedly";
        error = QStringLiteral("failed");
    }
    if (error.isEmpty()) {
        reply(result, QString());
    } else {
        reply(QJsonValue(), error);
    }
}

// The document object of a converted document, built on a worker: the JSON form of tens of
// megabytes of HTML takes the UI thread most of a second.
QCoro::Task<QJsonObject> convertedDocument(QString source, QString html, QString fileName) {
    QCoro::Task<QJsonObject> building = offThread([source, html, fileName] {
        QJsonObject document = documentObject(source, html);
        document.insert(QStringLiteral("fileName"), fileName);
        return document;
    });
    QJsonObject document = co_await std::move(building);
    co_return document;
}

// The converter's HTML, or nothing when it failed in any way.
QCoro::Task<std::optional<QString>> converted(SchoolDocHandler::Converter converter, QString path) {
    std::optional<QString> html;
    try {
        html = co_await converter.toHTML(path);
    } catch (...) {
        qCInfo(common::lcSchool) << "a school document could not be converted to HTML";
    }
    co_return html;
}

}  // namespace

SchoolDocHandler::Converter SchoolDocHandler::Converter::officeSuite() {
    return {&LibreOffice::convert, &LibreOffice::toHTML};
}

SchoolDocHandler::SchoolDocHandler(QObject* parent) : SchoolDocHandler(Converter::officeSuite(), parent) {}

SchoolDocHandler::SchoolDocHandler(Converter converter, QObject* parent)
    : QObject(parent), m_converter(std::move(converter)) {}

void SchoolDocHandler::handle(const QJsonValue& body, Reply reply) {
    const QJsonValue action =
        body.isObject() ? body.toObject().value(QStringLiteral("action")) : QJsonValue();
    if (!action.isString()) {
        reply(QJsonValue(), QStringLiteral("bad_request"));
        return;
    }
    // The request runs to its end on its own; nothing of this handler is needed for it.
    answer(action.toString(), body.toObject(), m_converter, std::move(reply));
}

QCoro::Task<QJsonObject> SchoolDocHandler::handle(QString action, QJsonObject request, Converter converter) {
    QJsonObject result = co_await perform(std::move(action), std::move(request), std::move(converter));
    co_return result;
}

QCoro::Task<QJsonObject> SchoolDocHandler::open(QString key, Converter converter) {
    QCoro::Task<SchoolDocStore::OpenPlan> planning =
        offThread([key] { return SchoolDocStore::planOpen(key); });
    const SchoolDocStore::OpenPlan plan = co_await std::move(planning);
    if (plan.wordDraft) {
        // An unreadable draft falls back to the original.
        if (const std::optional<QString> html = co_await converted(converter, *plan.wordDraft)) {
            QJsonObject document = co_await convertedDocument(QStringLiteral("draft"), *html, plan.draftName);
            co_return document;
        }
    } else if (plan.htmlDraft) {
        QJsonObject document =
            co_await convertedDocument(QStringLiteral("draft"), *plan.htmlDraft, plan.draftName);
        co_return document;
    }
    if (!plan.original) co_return documentObject(QStringLiteral("blank"), QString());
    if (const std::optional<QString> html = co_await converted(converter, *plan.original)) {
        QJsonObject document =
            co_await convertedDocument(QStringLiteral("original"), *html, plan.originalName);
        co_return document;
    }
    QJsonObject document = documentObject(QStringLiteral("blank"), QString());
    document.insert(QStringLiteral("fileName"), plan.originalName);
    document.insert(QStringLiteral("conversionFailed"), true);
    co_return document;
}

QCoro::Task<void> SchoolDocHandler::importOriginal(QString key, QString fileName, QByteArray data) {
    const QString name = SchoolDocStore::storedName(fileName);
    SchoolDocStore::checkImport(name, data);
    const QString queue = QStringLiteral("originals/") + key;
    co_await KeyQueue::take(queue);
    const KeyQueue::Turn turn(queue);
    QCoro::Task<void> writing =
        offThread([key, name, data] { SchoolDocStore::writeOriginal(key, name, data); });
    co_await std::move(writing);
}

// --- drafts and notifications ---

QCoro::Task<QJsonObject> SchoolDocHandler::save(QString key, QString html, QJsonObject meta,
                                                Converter converter) {
    const QString queue = QStringLiteral("drafts/") + key;
    co_await KeyQueue::take(queue);
    const KeyQueue::Turn turn(queue);

    QCoro::Task<SchoolDocStore::SaveWork> preparing =
        offThread([key, html, meta] { return SchoolDocStore::prepareSave(key, html, meta); });
    const SchoolDocStore::SaveWork work = co_await std::move(preparing);
    std::optional<QString> word;
    try {
        word = co_await converter.convert(work.htmlFile, wordTarget, work.folder, htmlInputFilter);
    } catch (...) {
        // The draft is kept as HTML instead.
        qCInfo(common::lcSchool) << "a draft could not be converted to a Word document; it is kept as HTML";
    }
    QCoro::Task<QJsonObject> finishing =
        offThread([key, work, word, meta] { return SchoolDocStore::finishSave(key, work, word, meta); });
    QJsonObject saved = co_await std::move(finishing);
    co_return saved;
}

void SchoolDocHandler::notify(const QString& title, const QString& body) {
    platform::Services::instance().notifications().post(
        {common::characterPrefix(title, maximumNotificationTitle),
         common::characterPrefix(body, maximumNotificationBody),
         {{QStringLiteral("destination"), QStringLiteral("/chat")}}});
}
