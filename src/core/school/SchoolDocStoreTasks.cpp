/*
 * Coroutines that carry each request from the UI thread through the key's queues, to worker
 * threads for blocking file work and to the converter for format changes. A request first waits
 * for its turn, then hands lambdas to worker threads and awaits each result before the next step.
 * The turn is a local object, so it is held across those awaits and ends with its scope, also when
 * an exception leaves it. The only state requests share is the store's folder and the queues,
 * which is why the order of the turns matters.
 */
#include "school/SchoolDocStoreTasks.h"

#include "common/LogCategories.h"
#include "school/BlockingWork.h"
#include "school/KeyQueue.h"
#include "school/LibreOffice.h"
#include "school/OffThread.h"
#include "school/SchoolDocStore.h"

namespace SchoolDocStore {

namespace {

// The office suite's target syntax: the file extension before the colon, the export filter's name
// after it.
const QString wordTarget = QStringLiteral("docx:MS Word 2007 XML");
const QString htmlInputFilter = QStringLiteral("HTML (StarWriter)");

// The key goes in as given, so two requests wait for each other only if they pass the same
// spelling of it. The prefix keeps the three queues of one key apart.
QString draftsQueue(const QString& key) {
    return QStringLiteral("drafts/") + key;
}

QString originalsQueue(const QString& key) {
    return QStringLiteral("originals/") + key;
}

QString recordQueue(const QString& key) {
    return QStringLiteral("record/") + key;
}

QJsonObject documentObject(const QString& source, const QString& html) {
    return {{QStringLiteral("source"), source}, {QStringLiteral("html"), html}};
}

// The document object of a converted document, built on a worker: the JSON form of tens of
// megabytes of HTML takes the UI thread most of a second.
QCoro::Task<QJsonObject> convertedDocument(QString source, QString html, QString fileName) {
    // The lambda holds its own copies, so the worker reads nothing that belongs to the suspended
    // coroutine.
    QCoro::Task<QJsonObject> building = offThread([source, html, fileName] {
        BlockingWork::begins("building the document");
        QJsonObject document = documentObject(source, html);
        document.insert(QStringLiteral("fileName"), fileName);
        return document;
    });
    QJsonObject document = co_await std::move(building);
    co_return document;
}

// The converter's HTML, or nothing when it failed in any way.
QCoro::Task<std::optional<QString>> converted(Converter converter, QString path) {
    // Empty means failure and nothing else: a conversion that yields an empty string still counts
    // as read, because callers test for a value and not for text.
    std::optional<QString> html;
    try {
        html = co_await converter.toHTML(path);
    } catch (const std::exception& failure) {
        // The converter has said why, where it happened.
        qCInfo(common::lcSchool).noquote() << "a school document could not be converted to HTML:" << failure.what();
    } catch (...) {
        qCInfo(common::lcSchool) << "a school document could not be converted to HTML";
    }
    co_return html;
}

}  // namespace

// Every file an import takes in can be opened again.
static_assert(maximumImportBytes <= LibreOffice::maximumInputBytes);

Converter Converter::officeSuite() {
    return {&LibreOffice::convert, &LibreOffice::toHTML};
}

// Parameters are taken by value because the coroutine goes on after its caller's arguments are
// gone; a reference could dangle after the first suspension.
QCoro::Task<QJsonObject> open(QString key, Converter converter, std::optional<QString> earlierKey) {
    // Held to the end: a save or import of the key waits until the document is read.
    const QString drafts = draftsQueue(key);
    co_await KeyQueue::take(drafts);
    const KeyQueue::Turn draftsTurn(drafts);
    const QString originals = originalsQueue(key);
    co_await KeyQueue::take(originals);
    const KeyQueue::Turn originalsTurn(originals);

    QCoro::Task<OpenPlan> planning = offThread([key, earlierKey] { return planOpen(key, earlierKey); });
    const OpenPlan plan = co_await std::move(planning);
    if (plan.wordDraft) {
        // An unreadable draft falls back to the original.
        const std::optional<QString> html = co_await converted(converter, *plan.wordDraft);
        // Noted while the drafts turn is still held, so no save of the key can slip in between the
        // failed conversion and the mark that its finishSave goes by.
        QCoro::Task<void> noting = offThread(
            [key, draft = *plan.wordDraft, read = html.has_value()] { rememberOpen(key, draft, read); });
        co_await std::move(noting);
        if (html) {
            QJsonObject document = co_await convertedDocument(QStringLiteral("draft"), *html, plan.draftName);
            co_return document;
        }
    } else if (plan.htmlDraft) {
        QJsonObject document =
            co_await convertedDocument(QStringLiteral("draft"), *plan.htmlDraft, plan.draftName);
        co_return document;
    }
    // Reached without a draft to show: either none was found or its conversion failed. With a
    // failed Word draft and no original, the reply is blank but carries the draft's name and
    // conversionFailed; with neither file, it has only source and html.
    if (!plan.original) {
        QJsonObject document = documentObject(QStringLiteral("blank"), QString());
        // A draft that could not be read is no empty document: the page is told.
        if (!plan.draftName.isEmpty()) {
            document.insert(QStringLiteral("fileName"), plan.draftName);
            document.insert(QStringLiteral("conversionFailed"), true);
        }
        co_return document;
    }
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

QCoro::Task<void> importOriginal(QString key, QString fileName, QByteArray data) {
    // Name and content are checked before the turn is taken, so a refused file fails at once
    // instead of waiting behind an open's conversion.
    const QString name = storedName(fileName);
    checkImport(name, data);
    const QString queue = originalsQueue(key);
    co_await KeyQueue::take(queue);
    const KeyQueue::Turn turn(queue);
    QCoro::Task<void> writing = offThread([key, name, data] { writeOriginal(key, name, data); });
    co_await std::move(writing);
}

QCoro::Task<QJsonObject> save(QString key, QString html, QJsonObject meta, Converter converter) {
    const QString queue = draftsQueue(key);
    co_await KeyQueue::take(queue);
    const KeyQueue::Turn turn(queue);

    QCoro::Task<SaveWork> preparing = offThread([key, html, meta] { return prepareSave(key, html, meta); });
    const SaveWork work = co_await std::move(preparing);
    // Stays empty when the conversion throws, and finishSave then puts the HTML in place. Failures
    // of prepareSave and finishSave are not caught here; they reach the caller.
    std::optional<QString> word;
    try {
        word = co_await converter.convert(work.htmlFile, wordTarget, work.folder, htmlInputFilter);
    } catch (const std::exception& failure) {
        // The draft is kept as HTML instead.
        qCInfo(common::lcSchool).noquote()
            << "a draft could not be converted to a Word document; it is kept as HTML:" << failure.what();
    } catch (...) {
        qCInfo(common::lcSchool) << "a draft could not be converted to a Word document; it is kept as HTML";
    }
    // Taken only after the slow conversion, so a list waits just for the replacement of the files.
    // The drafts turn is still held, and list holds no other turn while it waits for this one, so
    // the two cannot block each other.
    const QString record = recordQueue(key);
    co_await KeyQueue::take(record);
    const KeyQueue::Turn recordTurn(record);
    QCoro::Task<QJsonObject> finishing =
        offThread([key, work, word, meta] { return finishSave(key, work, word, meta); });
    QJsonObject saved = co_await std::move(finishing);
    co_return saved;
}

QCoro::Task<QJsonArray> list() {
    // Judged without any turn, so a candidate may be saved or imported anew before its own turn
    // comes; pruneIfStillOld therefore checks the age again. Each turn ends with its pass of the
    // loop, so at most one is held at a time.
    QCoro::Task<std::vector<PruneCandidate>> judging = offThread([] { return judgePrune(); });
    const std::vector<PruneCandidate> judged = co_await std::move(judging);
    for (const PruneCandidate& candidate : judged) {
        const QString queue = candidate.draft ? draftsQueue(candidate.key) : originalsQueue(candidate.key);
        co_await KeyQueue::take(queue);
        const KeyQueue::Turn turn(queue);
        QCoro::Task<void> pruning = offThread([path = candidate.path] { pruneIfStillOld(path); });
        co_await std::move(pruning);
    }

    QCoro::Task<QStringList> listing = offThread([] { return draftRecords(); });
    const QStringList records = co_await std::move(listing);
    QJsonArray drafts;
    for (const QString& name : records) {
        // A record and its draft are read while no save of the key is half-way; an open's
        // conversion holds nothing up.
        const QString queue = recordQueue(name.chopped(QLatin1String(".json").size()));
        co_await KeyQueue::take(queue);
        const KeyQueue::Turn turn(queue);
        QCoro::Task<std::optional<QJsonObject>> reading = offThread([name] { return listedRecord(name); });
        const std::optional<QJsonObject> record = co_await std::move(reading);
        if (record) drafts.append(*record);
    }
    co_return drafts;
}

QCoro::Task<bool> reveal(QString key, std::optional<QString> earlierKey,
                         std::function<void(const QString& path)> show) {
    const QString queue = draftsQueue(key);
    co_await KeyQueue::take(queue);
    const KeyQueue::Turn turn(queue);
    QCoro::Task<std::optional<QString>> finding =
        offThread([key, earlierKey] { return draftFile(key, earlierKey); });
    const std::optional<QString> draft = co_await std::move(finding);
    if (!draft) co_return false;
    // Called with the turn still held, so no save replaces the draft until `show` returns; work
    // that `show` leaves running afterwards has no such cover.
    show(*draft);
    co_return true;
}

}  // namespace SchoolDocStore
