#include "school/SchoolDocHandler.h"

#include "common/Characters.h"
#include "common/LogCategories.h"
#include "platform/DesktopOpener.h"
#include "platform/Notifications.h"
#include "platform/Services.h"
#include "school/KeyQueue.h"
#include "school/OffThread.h"
#include "school/SchoolDocError.h"

#include <QJsonArray>

#include <optional>

namespace {

using SchoolDocRequest::text;

// Saves and imports of one key answer in the order they came: the request's turn is taken
// before any of its work leaves the UI thread, where requests arrive one after another.
std::optional<QString> requestQueue(const QString& action, const QJsonObject& request) {
    if (action != QLatin1String("save") && action != QLatin1String("import")) return std::nullopt;
    const std::optional<QString> raw = text(request, "key");
    if (!raw || raw->isEmpty()) return std::nullopt;
    // Only an order, on the UI thread: the key's first 240 units name the queue, so keys that
    // differ only later share one and merely wait for each other.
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
    QCoro::Task<SchoolDocRequest::Checked> checking =
        offThread([action, request] { return SchoolDocRequest::check(action, request); });
    SchoolDocRequest::Checked checked = co_await std::move(checking);
    if (action == QLatin1String("open")) {
        QJsonObject document = co_await SchoolDocStore::open(checked.key, converter, checked.earlierKey);
        co_return document;
    }
    if (action == QLatin1String("import")) {
        QCoro::Task<std::optional<QByteArray>> decoding = offThread(
            [encoded = std::move(checked.encoded)] { return SchoolDocRequest::decodeStrictly(encoded); });
        std::optional<QByteArray> bytes = co_await std::move(decoding);
        if (!bytes) throw SchoolDocError::badRequest();
        const QString key = SchoolDocRequest::key(request);
        co_await SchoolDocStore::importOriginal(key, checked.fileName, std::move(*bytes));
        QJsonObject document =
            co_await SchoolDocStore::open(key, converter, SchoolDocRequest::earlierKey(request));
        co_return document;
    }
    if (action == QLatin1String("save")) {
        QJsonObject saved = co_await SchoolDocStore::save(checked.key, checked.html, checked.meta, converter);
        co_return saved;
    }
    if (action == QLatin1String("list")) {
        const QJsonArray drafts = co_await SchoolDocStore::list();
        co_return QJsonObject{{QStringLiteral("drafts"), drafts}};
    }
    if (action == QLatin1String("reveal")) {
        const bool revealed = co_await SchoolDocStore::reveal(checked.key, checked.earlierKey, [](const QString& path) {
            platform::Services::instance().desktopOpener().revealFile(path);
        });
        if (!revealed) throw SchoolDocError::notFound();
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

}  // namespace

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

void SchoolDocHandler::notify(const QString& title, const QString& body) {
    platform::Services::instance().notifications().post(
        {common::characterPrefix(title, maximumNotificationTitle),
         common::characterPrefix(body, maximumNotificationBody),
         {{QStringLiteral("destination"), QStringLiteral("/chat")}}});
}
