#include "school/SchoolDocHandler.h"

#include "common/Characters.h"
#include "common/Clock.h"
#include "common/FileRemoval.h"
#include "common/TemporaryFolder.h"
#include "platform/DesktopOpener.h"
#include "platform/Notifications.h"
#include "platform/Services.h"
#include "school/LibreOffice.h"
#include "school/SchoolDocError.h"
#include "school/SchoolFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QPointer>
#include <QPromise>
#include <QStringDecoder>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>

namespace {

const QString wordTarget = QStringLiteral("docx:MS Word 2007 XML");
const QString htmlInputFilter = QStringLiteral("HTML (StarWriter)");

class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

QString uuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString originalsFolder() {
    return SchoolDocHandler::root() + QStringLiteral("/originals");
}

QString draftsFolder() {
    return SchoolDocHandler::root() + QStringLiteral("/drafts");
}

// The request's field when it is text; any other JSON type counts as absent.
std::optional<QString> text(const QJsonObject& request, const char* field) {
    const QJsonValue value = request.value(QLatin1String(field));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// Bytes of the text in UTF-8, without making the copy (an import's text may be 36 MB).
qsizetype utf8Length(QStringView text) {
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;  // a lone surrogate is written as U+FFFD
        }
    }
    return bytes;
}

// Of several originals, the one whose kind comes first among the importable ones is opened.
int rank(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    const qsizetype found = SchoolDocHandler::importExtensions().indexOf(extension);
    return found < 0 ? 9 : int(found);
}

// Names in the order of their Unicode scalars after NFC (byte order for ASCII names).
bool scalarLess(const QString& a, const QString& b) {
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

std::optional<QString> readUtf8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString result = decoder(file.readAll());
    if (decoder.hasError()) return std::nullopt;
    return result;
}

// The stored name of a picked file: its last path component, ":" made "_".
QString storedName(const QString& fileName) {
    QString path = fileName;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    QString name = path == QLatin1String("/") ? path : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    name.replace(QLatin1Char(':'), QLatin1Char('_'));
    return name;
}

// Writes the picked file into a staging folder beside the key's folder and swaps it in, so a
// failure at any step leaves the previous original as it was. Runs on a worker thread.
void writeOriginal(const QString& key, const QString& name, const QByteArray& data) {
    const QString originals = originalsFolder();
    if (!SchoolFiles::makePrivateFolder(originals)) {
        throw FileError(QStringLiteral("Could not create %1").arg(originals));
    }
    const QString staging = originals + QStringLiteral("/.") + key + QStringLiteral(".import-") + uuid();
    if (!QDir().mkdir(staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        throw FileError(QStringLiteral("Could not create %1").arg(staging));
    }
    const auto discardStaging = [&] { QDir(staging).removeRecursively(); };
    QFile file(staging + QLatin1Char('/') +
               common::characterPrefix(name, SchoolDocHandler::maximumStoredNameLength));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(data) != data.size() || !file.flush()) {
        const QString problem = file.errorString();
        file.close();
        discardStaging();
        throw FileError(QStringLiteral("Could not write the document: %1").arg(problem));
    }
    file.close();

    const QString target = originals + QLatin1Char('/') + key;
    QString retired;
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        retired = originals + QStringLiteral("/.") + key + QStringLiteral(".replaced-") + uuid();
        if (!QDir().rename(target, retired)) {
            discardStaging();
            throw FileError(QStringLiteral("Could not replace %1").arg(target));
        }
    }
    if (!QDir().rename(staging, target)) {
        if (!retired.isEmpty()) QDir().rename(retired, target);
        discardStaging();
        throw FileError(QStringLiteral("Could not replace %1").arg(target));
    }
    if (!retired.isEmpty()) common::removeEntry(retired);
}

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

void removeQuietly(const QString& path) {
    QFile::remove(path);
}

QJsonObject documentObject(const QString& source, const QString& html) {
    return {{QStringLiteral("source"), source}, {QStringLiteral("html"), html}};
}

// The checks of a request, before any of its work starts; throws SchoolDocError::badRequest.
struct Checked {
    QString key;
    QString fileName;
    QByteArray encoded;  // import: the Base64 text
    QString html;
    QJsonObject meta;
};

Checked check(const QString& action, const QJsonObject& request) {
    Checked checked;
    if (action == QLatin1String("import")) {
        const std::optional<QString> fileName = text(request, "fileName");
        const std::optional<QString> data = text(request, "data");
        if (!fileName || !data || utf8Length(*data) > SchoolDocHandler::maximumDataBytes) {
            throw SchoolDocError::badRequest();
        }
        checked.fileName = *fileName;
        // Anything outside Latin-1 becomes "?", which no Base64 accepts.
        checked.encoded = data->toLatin1();
    } else if (action == QLatin1String("save")) {
        const std::optional<QString> html = text(request, "html");
        if (!html || utf8Length(*html) > SchoolDocHandler::maximumHtmlBytes)
            throw SchoolDocError::badRequest();
        checked.html = *html;
    } else if (action != QLatin1String("open") && action != QLatin1String("reveal")) {
        return checked;
    }
    if (action != QLatin1String("import")) checked.key = SchoolDocHandler::key(request);
    if (action == QLatin1String("save")) {
        checked.meta =
            QJsonObject{{QStringLiteral("key"), checked.key},
                        {QStringLiteral("recordId"), text(request, "recordId").value_or(QString())},
                        {QStringLiteral("title"), text(request, "title").value_or(QStringLiteral("Draft"))},
                        {QStringLiteral("subject"), text(request, "subject").value_or(QString())},
                        {QStringLiteral("dueAt"), text(request, "dueAt").value_or(QString())},
                        {QStringLiteral("url"), text(request, "url").value_or(QString())},
                        {QStringLiteral("savedAt"), common::Clock::now().toUTC().toString(Qt::ISODate)}};
    }
    return checked;
}

// Strict: white space, line breaks, a "data:" prefix or bad padding refuse the file.
std::optional<QByteArray> decodeStrictly(const QByteArray& encoded) {
    // Qt reads a missing padding as if it were there; padded Base64 comes in fours.
    if (encoded.size() % 4 != 0) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return std::move(decoded.decoded);
}

QCoro::Task<QJsonObject> perform(QString action, QJsonObject request, SchoolDocHandler::Converter converter) {
    Checked checked = check(action, request);
    if (action == QLatin1String("open")) {
        QJsonObject document = co_await SchoolDocHandler::open(checked.key, converter);
        co_return document;
    }
    if (action == QLatin1String("import")) {
        const QByteArray encoded = std::move(checked.encoded);
        // The future is made before the await: g++ 12 destroys a capturing lambda inside it twice.
        QFuture<std::optional<QByteArray>> decoding =
            QtConcurrent::run([encoded] { return decodeStrictly(encoded); });
        std::optional<QByteArray> bytes = co_await decoding;
        if (!bytes) throw SchoolDocError::badRequest();
        const QString key = SchoolDocHandler::key(request);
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
        SchoolDocHandler::prune();
        co_return QJsonObject{{QStringLiteral("drafts"), SchoolDocHandler::listDrafts()}};
    }
    if (action == QLatin1String("reveal")) {
        const std::optional<QString> draft = SchoolDocHandler::draftFile(checked.key);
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
        error = QStringLiteral("failed");
    }
    if (error.isEmpty()) {
        reply(result, QString());
    } else {
        reply(QJsonValue(), error);
    }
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

// --- the store ---

QString SchoolDocHandler::root() {
    return SchoolFiles::orvantaFolder() + QStringLiteral("/school-docs");
}

const QStringList& SchoolDocHandler::importExtensions() {
    static const QStringList extensions{QStringLiteral("docx"), QStringLiteral("doc"), QStringLiteral("odt"),
                                        QStringLiteral("rtf"),  QStringLiteral("pdf"), QStringLiteral("txt")};
    return extensions;
}

QString SchoolDocHandler::safeKey(const QString& text) {
    QString cleaned;
    for (const char32_t scalar : text.toUcs4()) {
        const bool kept = (scalar >= U'a' && scalar <= U'z') || (scalar >= U'A' && scalar <= U'Z') ||
                          (scalar >= U'0' && scalar <= U'9') || scalar == U'.' || scalar == U'_' ||
                          scalar == U'-';
        cleaned += kept ? QChar(char16_t(scalar)) : QLatin1Char('_');
        if (cleaned.size() == maximumKeyLength) break;
    }
    return cleaned;
}

QString SchoolDocHandler::key(const QJsonObject& request) {
    const std::optional<QString> raw = text(request, "key");
    if (!raw || raw->isEmpty()) throw SchoolDocError::badRequest();
    const QString cleaned = safeKey(*raw);
    // "." and ".." would name the store's own folders, and a leading dot its staging folders.
    if (cleaned.startsWith(QLatin1Char('.'))) throw SchoolDocError::badRequest();
    return cleaned;
}

std::optional<QString> SchoolDocHandler::draftFile(const QString& key) {
    for (const char* extension : {".docx", ".doc"}) {
        const QString path = draftsFolder() + QLatin1Char('/') + key + QLatin1String(extension);
        if (QFileInfo::exists(path)) return path;
    }
    return std::nullopt;
}

QCoro::Task<QJsonObject> SchoolDocHandler::open(QString key, Converter converter) {
    if (const std::optional<QString> draft = draftFile(key)) {
        const QString name = QFileInfo(*draft).fileName();
        if (draft->endsWith(QLatin1String(".docx"))) {
            std::optional<QString> html;
            try {
                html = co_await converter.toHTML(*draft);
            } catch (...) {
                // An unreadable draft falls back to the original.
            }
            if (html) {
                QJsonObject document = documentObject(QStringLiteral("draft"), *html);
                document.insert(QStringLiteral("fileName"), name);
                co_return document;
            }
        } else if (const std::optional<QString> html = readUtf8(*draft)) {
            QJsonObject document = documentObject(QStringLiteral("draft"), *html);
            document.insert(QStringLiteral("fileName"), name);
            co_return document;
        }
    }

    const QString folder = originalsFolder() + QLatin1Char('/') + key;
    QStringList names;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(QLatin1Char('.'))) names << name;
    }
    if (names.isEmpty()) co_return documentObject(QStringLiteral("blank"), QString());
    std::sort(names.begin(), names.end(), scalarLess);
    QString chosen = names.first();
    for (const QString& name : names) {
        if (rank(name) < rank(chosen)) chosen = name;
    }

    std::optional<QString> html;
    try {
        html = co_await converter.toHTML(folder + QLatin1Char('/') + chosen);
    } catch (...) {
    }
    if (html) {
        QJsonObject document = documentObject(QStringLiteral("original"), *html);
        document.insert(QStringLiteral("fileName"), chosen);
        co_return document;
    }
    QJsonObject document = documentObject(QStringLiteral("blank"), QString());
    document.insert(QStringLiteral("fileName"), chosen);
    document.insert(QStringLiteral("conversionFailed"), true);
    co_return document;
}

QCoro::Task<void> SchoolDocHandler::importOriginal(QString key, QString fileName, QByteArray data) {
    const QString name = storedName(fileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || !importExtensions().contains(name.mid(dot + 1).toLower()))
        throw SchoolDocError::badRequest();
    if (data.isEmpty() || data.size() > maximumImportBytes) throw SchoolDocError::badRequest();

    const QString queue = QStringLiteral("originals/") + key;
    co_await KeyQueue::take(queue);
    const KeyQueue::Turn turn(queue);
    // The swap itself is plain file work; the worker hands any failure back here.
    QFuture<QString> writing = QtConcurrent::run([key, name, data]() -> QString {
        try {
            writeOriginal(key, name, data);
            return QString();
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
    });
    const QString failure = co_await writing;
    if (!failure.isEmpty()) throw FileError(failure);
}

QJsonArray SchoolDocHandler::listDrafts() {
    QJsonArray drafts;
    const QDir folder(draftsFolder());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        if (!name.endsWith(QLatin1String(".json"))) continue;
        const std::optional<QJsonObject> record = SchoolFiles::readObject(folder.filePath(name));
        if (!record) continue;
        const QJsonValue key = record->value(QStringLiteral("key"));
        if (!key.isString() || !draftFile(safeKey(key.toString()))) continue;
        drafts.append(*record);
    }
    return drafts;
}

void SchoolDocHandler::prune() {
    const QDateTime now = common::Clock::now();
    for (const QString& path : {originalsFolder(), draftsFolder()}) {
        const QFileInfoList entries =
            QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            QDateTime modified = entry.lastModified();
            if (!modified.isValid()) modified = now;
            if (modified.secsTo(now) <= pruneAgeSeconds) continue;
            common::removeEntry(entry.filePath());
        }
    }
}

// --- drafts and notifications ---

QString SchoolDocHandler::wrappedDocument(const QString& title, const QString& html) {
    QString escaped = title;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>") + escaped +
           QStringLiteral("</title></head><body>") + html + QStringLiteral("</body></html>");
}

QCoro::Task<QJsonObject> SchoolDocHandler::save(QString key, QString html, QJsonObject meta,
                                                Converter converter) {
    const QString queue = QStringLiteral("drafts/") + key;
    co_await KeyQueue::take(queue);
    const KeyQueue::Turn turn(queue);

    const QString drafts = draftsFolder();
    if (!SchoolFiles::makePrivateFolder(drafts))
        throw FileError(QStringLiteral("Could not create %1").arg(drafts));
    const QJsonValue title = meta.value(QStringLiteral("title"));
    const QByteArray wrapped =
        wrappedDocument(title.isString() ? title.toString() : QString(), html).toUtf8();

    const std::optional<QString> work =
        common::TemporaryFolder::createFolder(QStringLiteral("orvanta-draft"));
    if (!work) throw FileError(QStringLiteral("Could not create a work folder"));
    const common::FolderRemoval removeWork(*work);
    const QString htmlFile = *work + QLatin1Char('/') + key + QStringLiteral(".html");
    if (!SchoolFiles::writePrivateFile(htmlFile, wrapped)) {
        throw FileError(QStringLiteral("Could not write %1").arg(htmlFile));
    }

    const QString docx = drafts + QLatin1Char('/') + key + QStringLiteral(".docx");
    const QString doc = drafts + QLatin1Char('/') + key + QStringLiteral(".doc");
    QString saved;
    std::optional<QString> converted;
    try {
        converted = co_await converter.convert(htmlFile, wordTarget, *work, htmlInputFilter);
    } catch (...) {
        // The draft is kept as HTML instead.
    }
    if (converted) {
        removeQuietly(docx);
        if (QFile::rename(*converted, docx)) {
            QFile::setPermissions(docx, QFile::ReadOwner | QFile::WriteOwner);
            removeQuietly(doc);
            saved = docx;
        }
    }
    if (saved.isEmpty()) {
        if (!SchoolFiles::writePrivateFile(doc, wrapped))
            throw FileError(QStringLiteral("Could not write %1").arg(doc));
        // An older Word draft would be found first and hide the one just saved.
        removeQuietly(docx);
        saved = doc;
    }

    const QString fileName = QFileInfo(saved).fileName();
    meta.insert(QStringLiteral("fileName"), fileName);
    // Keys sorted, compact, every "/" written as "\/" (a "/" occurs only inside strings).
    QByteArray record = QJsonDocument(meta).toJson(QJsonDocument::Compact);
    record.replace("/", "\\/");
    const QString metaFile = drafts + QLatin1Char('/') + key + QStringLiteral(".json");
    if (!SchoolFiles::writePrivateFile(metaFile, record))
        throw FileError(QStringLiteral("Could not write %1").arg(metaFile));

    co_return QJsonObject{{QStringLiteral("ok"), true},
                          {QStringLiteral("fileName"), fileName},
                          {QStringLiteral("path"), QFileInfo(saved).absoluteFilePath()}};
}

void SchoolDocHandler::notify(const QString& title, const QString& body) {
    platform::Services::instance().notifications().post(
        {common::characterPrefix(title, maximumNotificationTitle),
         common::characterPrefix(body, maximumNotificationBody),
         {{QStringLiteral("destination"), QStringLiteral("/chat")}}});
}
