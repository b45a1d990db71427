#include "school/SchoolDocHandler.h"

#include "common/Characters.h"
#include "common/LogCategories.h"
#include "platform/DesktopOpener.h"
#include "platform/Notifications.h"
#include "platform/Services.h"
#include "school/KeyQueue.h"
#include "school/OffThread.h"
#include "school/SchoolDocError.h"

#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <QPromise>

#include <qcorofuture.h>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

using SchoolDocRequest::text;

bool isAction(const QString& action, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char* name) { return action == QLatin1String(name); });
}

// The line of the key a request names: a key's requests, of every action, are answered in the
// order they came.
std::optional<QString> requestLine(const QString& action, const QJsonObject& request) {
    if (!isAction(action, {"open", "import", "save", "reveal"})) return std::nullopt;
    const std::optional<QString> raw = text(request, "key");
    if (!raw || raw->isEmpty()) return std::nullopt;
    return QStringLiteral("request/") + SchoolDocStore::keyLine(*raw);
}

// A save's answer, as the save it answers for receives it.
struct SaveOutcome {
    QJsonObject result;
    std::exception_ptr failure;
};

// A request's place in its key's line as the requests beside it see it: a save that gets its
// turn while a save of the same key waits right behind it converts nothing and is answered with
// that later save's outcome. Only the request directly behind is looked at, so no save ever
// passes an open, import or reveal of its key.
struct LineEntry {
    LineEntry(QString requestAction, QJsonObject body)
        : action(std::move(requestAction)), request(std::move(body)) {
        outcome.start();
        answered.start();
    }
    const QString action;
    const QJsonObject request;
    std::weak_ptr<LineEntry> next;          // the request that came next in the line
    std::shared_ptr<LineEntry> answersFor;  // the earlier save this one is answered for
    QPromise<SaveOutcome> outcome;          // for `answersFor`, once this save has ended
    QPromise<void> answered;                // once this request's answer is out
};

QHash<QString, std::shared_ptr<LineEntry>>& lastInLine() {
    static QHash<QString, std::shared_ptr<LineEntry>> last;
    return last;
}

// A request's entry from its arrival to its answer.
class LinePlace {
public:
    LinePlace(QString line, const QString& action, const QJsonObject& request)
        : m_line(std::move(line)), m_entry(std::make_shared<LineEntry>(action, request)) {
        std::shared_ptr<LineEntry>& last = lastInLine()[m_line];
        if (last) last->next = m_entry;
        last = m_entry;
    }
    LinePlace(const LinePlace&) = delete;
    LinePlace& operator=(const LinePlace&) = delete;
    ~LinePlace() {
        // Whatever ended this save, the one it answers for is answered.
        if (!m_entry->outcome.future().isFinished()) {
            m_entry->outcome.addResult(
                SaveOutcome{{}, std::make_exception_ptr(std::runtime_error("no outcome"))});
            m_entry->outcome.finish();
        }
        m_entry->answered.finish();
        const auto found = lastInLine().constFind(m_line);
        if (found != lastInLine().constEnd() && *found == m_entry) lastInLine().erase(found);
    }
    [[nodiscard]] const std::shared_ptr<LineEntry>& entry() const { return m_entry; }

private:
    QString m_line;
    std::shared_ptr<LineEntry> m_entry;
};

// Whether `later` is a save of the key `request` saves, with checks that pass.
QCoro::Task<bool> answersFor(std::shared_ptr<LineEntry> later, QJsonObject request) {
    if (!later || later->action != QLatin1String("save") ||
        text(later->request, "key") != text(request, "key"))
        co_return false;
    QCoro::Task<bool> checking = offThread([laterRequest = later->request] {
        try {
            (void)SchoolDocRequest::check(QStringLiteral("save"), laterRequest);
            return true;
        } catch (...) {
            return false;
        }
    });
    const bool passes = co_await std::move(checking);
    co_return passes;
}

QCoro::Task<QJsonObject> perform(QString action, QJsonObject request, SchoolDocHandler::Converter converter) {
    // The request's place is taken as it arrives, on the UI thread where requests come one after
    // another, before anything here waits: a check that ends early cannot overtake.
    const std::optional<QString> line = requestLine(action, request);
    std::optional<KeyQueue::Change> change;
    if (isAction(action, {"save", "import"})) change.emplace();
    std::optional<QCoro::Task<void>> place;
    std::optional<LinePlace> entry;
    if (line) {
        place.emplace(KeyQueue::take(*line));
        entry.emplace(*line, action, request);
    }
    // A list shows every save and import sent before it, of any key.
    std::optional<QCoro::Task<void>> earlierChanges;
    if (action == QLatin1String("list")) earlierChanges.emplace(KeyQueue::afterChanges());

    if (place) co_await std::move(*place);
    std::optional<KeyQueue::Turn> turn;
    if (line) turn.emplace(*line);
    // What waits right behind as the turn comes: a save that came later waits no more.
    const std::shared_ptr<LineEntry> behind = entry ? entry->entry()->next.lock() : nullptr;
    if (earlierChanges) co_await std::move(*earlierChanges);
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
        // The store has changed; the list has nothing to wait for in the document's conversion.
        change.reset();
        QJsonObject document =
            co_await SchoolDocStore::open(key, converter, SchoolDocRequest::earlierKey(request));
        co_return document;
    }
    if (action == QLatin1String("save")) {
        SaveOutcome outcome;
        try {
            QCoro::Task<bool> judging = answersFor(behind, request);
            if (co_await std::move(judging)) {
                behind->answersFor = entry->entry();
                turn.reset();
                QFuture<SaveOutcome> later = behind->outcome.future();
                outcome = co_await later;
            } else {
                outcome.result =
                    co_await SchoolDocStore::save(checked.key, checked.html, checked.meta, converter);
            }
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        // Answered after the saves it answers for, as the key's requests came.
        if (const std::shared_ptr<LineEntry> earlier = entry->entry()->answersFor) {
            QFuture<void> earlierAnswered = earlier->answered.future();
            entry->entry()->outcome.addResult(outcome);
            entry->entry()->outcome.finish();
            co_await earlierAnswered;
        }
        if (outcome.failure) std::rethrow_exception(outcome.failure);
        co_return outcome.result;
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
