#include "school/SchoolDocStore.h"

#include "common/Characters.h"
#include "common/Clock.h"
#include "common/FileRemoval.h"
#include "common/TemporaryFolder.h"
#include "school/BlockingWork.h"
#include "school/SchoolDocError.h"
#include "school/SchoolFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>

namespace SchoolDocStore {

namespace {

QString uuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Of several originals, the one whose kind comes first among the importable ones is opened.
int rank(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    const qsizetype found = importExtensions().indexOf(extension);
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

}  // namespace

QString root() {
    return SchoolFiles::orvantaFolder() + QStringLiteral("/school-docs");
}

QString originalsFolder() {
    return root() + QStringLiteral("/originals");
}

QString draftsFolder() {
    return root() + QStringLiteral("/drafts");
}

const QStringList& importExtensions() {
    static const QStringList extensions{QStringLiteral("docx"), QStringLiteral("doc"), QStringLiteral("odt"),
                                        QStringLiteral("rtf"),  QStringLiteral("pdf"), QStringLiteral("txt")};
    return extensions;
}

QString safeKey(const QString& text) {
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

QString storedName(const QString& fileName) {
    QString path = fileName;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    QString name = path == QLatin1String("/") ? path : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    name.replace(QLatin1Char(':'), QLatin1Char('_'));
    return name;
}

void checkImport(const QString& name, const QByteArray& data) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || !importExtensions().contains(name.mid(dot + 1).toLower()))
        throw SchoolDocError::badRequest();
    if (data.isEmpty() || data.size() > maximumImportBytes) throw SchoolDocError::badRequest();
}

void writeOriginal(const QString& key, const QString& name, const QByteArray& data) {
    BlockingWork::begins("writing the original");
    const QString originals = originalsFolder();
    if (!SchoolFiles::makePrivateFolder(originals)) {
        throw FileError(QStringLiteral("Could not create %1").arg(originals));
    }
    const QString staging = originals + QStringLiteral("/.") + key + QStringLiteral(".import-") + uuid();
    if (!QDir().mkdir(staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        throw FileError(QStringLiteral("Could not create %1").arg(staging));
    }
    const auto discardStaging = [&] { QDir(staging).removeRecursively(); };
    QFile file(staging + QLatin1Char('/') + common::characterPrefix(name, maximumStoredNameLength));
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

std::optional<QString> draftFile(const QString& key) {
    for (const char* extension : {".docx", ".doc"}) {
        const QString path = draftsFolder() + QLatin1Char('/') + key + QLatin1String(extension);
        if (QFileInfo::exists(path)) return path;
    }
    return std::nullopt;
}

OpenPlan planOpen(const QString& key) {
    BlockingWork::begins("planning the open");
    OpenPlan plan;
    if (const std::optional<QString> draft = draftFile(key)) {
        plan.draftName = QFileInfo(*draft).fileName();
        if (draft->endsWith(QLatin1String(".docx"))) {
            plan.wordDraft = draft;
        } else {
            // Unreadable as UTF-8: the original is opened instead.
            plan.htmlDraft = readUtf8(*draft);
            if (plan.htmlDraft) return plan;
        }
    }
    const QString folder = originalsFolder() + QLatin1Char('/') + key;
    QStringList names;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(QLatin1Char('.'))) names << name;
    }
    if (names.isEmpty()) return plan;
    std::sort(names.begin(), names.end(), scalarLess);
    QString chosen = names.first();
    for (const QString& name : names) {
        if (rank(name) < rank(chosen)) chosen = name;
    }
    plan.original = folder + QLatin1Char('/') + chosen;
    plan.originalName = chosen;
    return plan;
}

QJsonArray listDrafts() {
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

void prune() {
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

QString wrappedDocument(const QString& title, const QString& html) {
    QString escaped = title;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>") + escaped +
           QStringLiteral("</title></head><body>") + html + QStringLiteral("</body></html>");
}

SaveWork prepareSave(const QString& key, const QString& html, const QJsonObject& meta) {
    const QString drafts = draftsFolder();
    if (!SchoolFiles::makePrivateFolder(drafts))
        throw FileError(QStringLiteral("Could not create %1").arg(drafts));
    const QJsonValue title = meta.value(QStringLiteral("title"));
    SaveWork work;
    work.wrapped = wrappedDocument(title.isString() ? title.toString() : QString(), html).toUtf8();
    const std::optional<QString> folder =
        common::TemporaryFolder::createFolder(QStringLiteral("orvanta-draft"));
    if (!folder) throw FileError(QStringLiteral("Could not create a work folder"));
    work.folder = *folder;
    work.htmlFile = *folder + QLatin1Char('/') + key + QStringLiteral(".html");
    if (!SchoolFiles::writePrivateFile(work.htmlFile, work.wrapped)) {
        common::removeEntry(*folder);
        throw FileError(QStringLiteral("Could not write %1").arg(work.htmlFile));
    }
    return work;
}

QJsonObject finishSave(const QString& key, const SaveWork& work, const std::optional<QString>& converted,
                       QJsonObject meta) {
    const common::FolderRemoval removeWork(work.folder);
    const QString drafts = draftsFolder();
    const QString docx = drafts + QLatin1Char('/') + key + QStringLiteral(".docx");
    const QString doc = drafts + QLatin1Char('/') + key + QStringLiteral(".doc");
    QString saved;
    if (converted) {
        QFile::remove(docx);
        if (QFile::rename(*converted, docx)) {
            QFile::setPermissions(docx, QFile::ReadOwner | QFile::WriteOwner);
            QFile::remove(doc);
            saved = docx;
        }
    }
    if (saved.isEmpty()) {
        if (!SchoolFiles::writePrivateFile(doc, work.wrapped))
            throw FileError(QStringLiteral("Could not write %1").arg(doc));
        // An older Word draft would be found first and hide the one just saved.
        QFile::remove(docx);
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

    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("fileName"), fileName},
                       {QStringLiteral("path"), QFileInfo(saved).absoluteFilePath()}};
}

}  // namespace SchoolDocStore
