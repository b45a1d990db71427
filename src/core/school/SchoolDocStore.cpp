#include "school/SchoolDocStore.h"

#include "common/AtomicFile.h"
#include "common/Characters.h"
#include "common/Clock.h"
#include "common/FileRemoval.h"
#include "common/LogCategories.h"
#include "common/RunOwner.h"
#include "common/StateFile.h"
#include "common/TemporaryFolder.h"
#include "school/BlockingWork.h"
#include "school/SchoolDocError.h"
#include "school/SchoolFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const std::optional<QByteArray> bytes =
        common::StateFile::read(path, maximumDraftTextBytes, common::lcSchool()).content();
    if (!bytes) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString result = decoder(*bytes);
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

namespace {

// The locks of the runs that make entries in the store, beside them: every instance that sees
// the entries sees the locks, whatever its cache folder.
QString locksFolder() {
    return root() + QStringLiteral("/.runs");
}

// Before this run names an entry of the store for itself.
void holdRunLock() {
    const QString locks = locksFolder();
    if (!SchoolFiles::makePrivateFolder(locks) || !common::RunOwner::holdLockIn(locks))
        qCWarning(common::lcSchool).noquote() << "this run's lock could not be taken in" << locks;
}

// Whether the run of `tag` has ended: its lock beside the store is free, and so is the one in
// the temporary folder, the only one that runs of earlier builds held.
bool runEnded(const QString& tag) {
    return common::RunOwner::hasEnded(tag, locksFolder()) && common::RunOwner::hasEnded(tag);
}

}  // namespace

const QStringList& importExtensions() {
    static const QStringList extensions{QStringLiteral("docx"), QStringLiteral("doc"), QStringLiteral("odt"),
                                        QStringLiteral("rtf"),  QStringLiteral("pdf"), QStringLiteral("txt")};
    return extensions;
}

namespace {

// Every scalar outside the safe set becomes "_"; at most `limit` scalars.
QString cleaned(const QString& text, qsizetype limit, bool* ascii = nullptr) {
    QString result;
    if (ascii) *ascii = true;
    for (const char32_t scalar : text.toUcs4()) {
        if (scalar > 0x7f && ascii) *ascii = false;
        if (result.size() == limit) continue;
        const bool kept = (scalar >= U'a' && scalar <= U'z') || (scalar >= U'A' && scalar <= U'Z') ||
                          (scalar >= U'0' && scalar <= U'9') || scalar == U'.' || scalar == U'_' ||
                          scalar == U'-';
        result += kept ? QChar(char16_t(scalar)) : QLatin1Char('_');
    }
    return result;
}

constexpr qsizetype digestLength = 16;

}  // namespace

QString safeKey(const QString& text) {
    bool ascii = true;
    const QString whole = cleaned(text, text.size(), &ascii);
    if (ascii && whole.size() <= maximumKeyLength) return whole;
    // Such keys would share a name with others ("Тест" and "Урок" both clean to "____"): the
    // digest of the whole key keeps them apart, and the result is a key that maps to itself.
    const QByteArray digest =
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(digestLength);
    return whole.left(maximumKeyLength - digestLength - 1) + QLatin1Char('-') + QString::fromLatin1(digest);
}

QString keyLine(const QString& text) {
    // Up to 240 units hold at least 120 scalars, so a longer text cleans to a name with a digest
    // whose first 103 characters come from these units already.
    return safeKey(text.left(2 * maximumKeyLength)).left(maximumKeyLength - digestLength - 1);
}

std::optional<QString> earlierSafeKey(const QString& text) {
    const QString earlier = cleaned(text, maximumKeyLength);
    if (earlier == safeKey(text) || earlier.startsWith(QLatin1Char('.'))) return std::nullopt;
    return earlier;
}

QString storedName(const QString& fileName) {
    QString path = fileName;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    QString name = path == QLatin1String("/") ? path : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    name.replace(QLatin1Char(':'), QLatin1Char('_'));
    return name;
}

QString cutStoredName(const QString& name) {
    if (common::characterCount(name) <= maximumStoredNameLength) return name;
    // The extension stays: it chooses how the document is converted.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    if (extension.isEmpty() || common::characterCount(extension) >= maximumStoredNameLength)
        return common::characterPrefix(name, maximumStoredNameLength);
    return common::characterPrefix(name.left(dot), maximumStoredNameLength - common::characterCount(extension)) +
           extension;
}

void checkImport(const QString& name, const QByteArray& data) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A file name ends at U+0000: the file stored would not be the name checked.
    if (name.contains(QChar(u'\0'))) throw SchoolDocError::badRequest();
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
    holdRunLock();
    const QString staging = originals + QStringLiteral("/.") + key + QStringLiteral(".import-") +
                            common::RunOwner::tag() + u'-' + uuid();
    if (!QDir().mkdir(staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        throw FileError(QStringLiteral("Could not create %1").arg(staging));
    }
    const auto discardStaging = [&] { common::removeEntry(staging); };
    QString problem;
    if (!common::AtomicFile::write(staging + QLatin1Char('/') + cutStoredName(name), data,
                                   common::AtomicFile::privateFile, &problem)) {
        discardStaging();
        throw FileError(QStringLiteral("Could not write the document: %1").arg(problem));
    }

    // The new folder takes the old one's place in one step; the old one goes afterwards.
    const QString target = originals + QLatin1Char('/') + key;
    if (!common::AtomicFile::replaceFolder(staging, target, &problem)) {
        discardStaging();
        throw FileError(problem);
    }
}

std::optional<QString> draftFile(const QString& key) {
    for (const char* extension : {".docx", ".doc"}) {
        const QString path = draftsFolder() + QLatin1Char('/') + key + QLatin1String(extension);
        if (QFileInfo::exists(path)) return path;
    }
    return std::nullopt;
}

std::optional<QString> draftFile(const QString& key, const std::optional<QString>& earlierKey) {
    if (std::optional<QString> draft = draftFile(key)) return draft;
    // Read only: the next save writes the key's own name.
    if (earlierKey) return draftFile(*earlierKey);
    return std::nullopt;
}

namespace {

QString unreadMark(const QString& key) {
    return draftsFolder() + QLatin1Char('/') + key + QStringLiteral(".unread");
}

QStringList ownDraftNames(const QString& key) {
    return {key + QStringLiteral(".docx"), key + QStringLiteral(".doc")};
}

// The draft file under another name than the key's own that the mark names, if any.
std::optional<QString> unreadElsewhere(const QString& key, const QString& mark) {
    const std::optional<QByteArray> bytes =
        common::StateFile::read(mark, maximumUnreadMarkBytes, common::lcSchool()).content();
    if (!bytes) return std::nullopt;
    const QString name = QString::fromUtf8(*bytes);
    const bool draftName = name.endsWith(QLatin1String(".docx")) || name.endsWith(QLatin1String(".doc"));
    if (!draftName || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        ownDraftNames(key).contains(name))
        return std::nullopt;
    return draftsFolder() + QLatin1Char('/') + name;
}

// Set by name, never through an open: what stands there may be a FIFO, whose open would wait.
void setModified(const QString& path, const QDateTime& time) {
    const qint64 ms = time.toMSecsSinceEpoch();
    const struct timespec times[2] = {{0, UTIME_OMIT}, {ms / 1000, (ms % 1000) * 1000000}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        qCInfo(common::lcSchool).noquote() << "a kept draft keeps its own date:" << std::strerror(errno);
}

// The unread mark opened for a new content, owner-only. Anything else at its name (a FIFO,
// whose open would wait for a reader; a link) is removed and a plain file made in its place.
int openMark(const QString& mark) {
    const QByteArray name = QFile::encodeName(mark);
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(name.constData(), flags, 0600);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) return fd;
    if (fd >= 0) ::close(fd);
    if (errno != ENOENT && ::unlink(name.constData()) != 0) return -1;
    return ::open(name.constData(), flags | O_EXCL, 0600);
}

// Gives the draft document a second name, "<name>~unread-<UTC time>", dated now so that the prune
// ends it with the other entries. The draft stays in its place until the save replaces it: a
// save that fails leaves it there. A file system without hard links gets a rename instead.
void keepUnread(const QString& path, const QDateTime& now) {
    if (!QFileInfo::exists(path)) return;
    const QString base =
        path + QStringLiteral("~unread-") + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString kept = attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()) == 0) {
            setModified(kept, now);
            return;
        }
        if (errno == EEXIST) continue;
        if ((errno == EPERM || errno == EOPNOTSUPP) && QFile::rename(path, kept)) {
            setModified(kept, now);
            return;
        }
        break;
    }
    // Nothing is replaced then: the save fails.
    throw FileError(QStringLiteral("Could not keep the unread draft %1").arg(path));
}

}  // namespace

void rememberOpen(const QString& key, const QString& draft, bool draftRead) {
    BlockingWork::begins("noting the open");
    const QString mark = unreadMark(key);
    if (draftRead) {
        QFile::remove(mark);
        return;
    }
    const int fd = openMark(mark);
    if (fd < 0) {
        qCWarning(common::lcSchool).noquote() << "an unread draft could not be noted:" << std::strerror(errno);
        return;
    }
    // The key's own names go without a word, so that a full disk still takes the mark; a draft
    // found under another name is named.
    const QString name = QFileInfo(draft).fileName();
    const QByteArray bytes = name.toUtf8();
    if (!ownDraftNames(key).contains(name) && ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        qCWarning(common::lcSchool).noquote() << "an unread draft could not be named:" << std::strerror(errno);
    ::close(fd);
}

OpenPlan planOpen(const QString& key, const std::optional<QString>& earlierKey) {
    BlockingWork::begins("planning the open");
    OpenPlan plan;
    if (const std::optional<QString> draft = draftFile(key, earlierKey)) {
        plan.draftName = QFileInfo(*draft).fileName();
        if (draft->endsWith(QLatin1String(".docx"))) {
            plan.wordDraft = draft;
        } else {
            // Unreadable as UTF-8: the original is opened instead.
            plan.htmlDraft = readUtf8(*draft);
            rememberOpen(key, *draft, plan.htmlDraft.has_value());
            if (plan.htmlDraft) return plan;
        }
    }
    const QString folder = originalsFolder() + QLatin1Char('/') + key;
    QStringList names;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Hidden files other programs leave (".DS_Store") are never chosen; an imported file whose
        // name begins with a dot is.
        if (!name.startsWith(QLatin1Char('.')) || rank(name) < importExtensions().size()) names << name;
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

QStringList draftRecords() {
    QStringList records;
    const QDir folder(draftsFolder());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        if (name.endsWith(QLatin1String(".json"))) records << name;
    }
    return records;
}

std::optional<QJsonObject> listedRecord(const QString& recordName) {
    const std::optional<QJsonObject> record =
        SchoolFiles::readObject(draftsFolder() + QLatin1Char('/') + recordName, maximumRecordBytes);
    if (!record) return std::nullopt;
    const QJsonValue key = record->value(QStringLiteral("key"));
    if (!key.isString() || !draftFile(safeKey(key.toString()))) return std::nullopt;
    return record;
}

namespace {

// An originals entry is its key's folder; a draft file is the key and one extension.
QString keyOfEntry(const QString& name, bool isDraftFile) {
    if (!isDraftFile) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool tooOld(const QFileInfo& entry, const QDateTime& now) {
    QDateTime modified = entry.lastModified();
    if (!modified.isValid()) modified = now;
    return modified.secsTo(now) > pruneAgeSeconds;
}

}  // namespace

std::vector<PruneCandidate> judgePrune() {
    const QDateTime now = common::Clock::now();
    std::vector<PruneCandidate> judged;
    for (const bool drafts : {false, true}) {
        const QFileInfoList entries = QDir(drafts ? draftsFolder() : originalsFolder())
                                          .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                         QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (!tooOld(entry, now)) continue;
            judged.push_back({keyOfEntry(entry.fileName(), drafts), drafts, entry.filePath()});
        }
    }
    return judged;
}

void pruneIfStillOld(const QString& path) {
    // Judged again under the key's turn: a save or import since then made it new.
    QFileInfo entry(path);
    if (!entry.exists() && !entry.isSymLink()) return;
    if (tooOld(entry, common::Clock::now())) common::removeEntry(path);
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
    holdRunLock();
    const QJsonValue title = meta.value(QStringLiteral("title"));
    SaveWork work;
    work.wrapped = wrappedDocument(title.isString() ? title.toString() : QString(), html).toUtf8();
    const std::optional<QString> folder =
        common::TemporaryFolder::createOwnedFolder(QStringLiteral("orvanta-draft"));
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
    // Taken again should its file have gone while the draft was converted.
    holdRunLock();
    const QString drafts = draftsFolder();
    const QString docx = drafts + QLatin1Char('/') + key + QStringLiteral(".docx");
    const QString doc = drafts + QLatin1Char('/') + key + QStringLiteral(".doc");
    // The student never saw the draft this save replaces or deletes, whichever way it goes.
    const QString unread = unreadMark(key);
    const bool keep = QFileInfo::exists(unread);
    if (keep) {
        const QDateTime now = common::Clock::now();
        keepUnread(docx, now);
        keepUnread(doc, now);
        // One found under the key's earlier name stays there too (another key may share that
        // name), now dated like the kept one, which is the same file.
        if (const std::optional<QString> other = unreadElsewhere(key, unread)) keepUnread(*other, now);
    }
    QString saved;
    if (converted) {
        // One rename over the old draft, so the key always has a whole one; from another file
        // system the file is copied in beside it first.
        QString problem;
        if (common::AtomicFile::moveInto(*converted, docx, common::AtomicFile::privateFile, &problem)) {
            QFile::remove(doc);
            saved = docx;
        } else {
            qCInfo(common::lcSchool).noquote() << "a converted draft could not take its place:" << problem;
        }
    }
    if (saved.isEmpty()) {
        if (!SchoolFiles::writePrivateFile(doc, work.wrapped))
            throw FileError(QStringLiteral("Could not write %1").arg(doc));
        // An older Word draft would be found first and hide the one just saved.
        QFile::remove(docx);
        saved = doc;
    }
    if (keep) QFile::remove(unread);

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

namespace {

// Half-written files; without a run's tag they were made before names carried one.
const QRegularExpression& unfinishedName() {
    static const QRegularExpression unfinished(
        QStringLiteral(R"(^\.new-(?:(?<tag>[0-9a-f]{16})-)?[0-9a-f]{16}$)"));
    return unfinished;
}

// Staging folders of imports and keys' folders stepped aside by them.
const QRegularExpression& stagedName() {
    static const QRegularExpression staged(QStringLiteral(
        R"(^\.(?<key>.+)\.(?<kind>import|replaced)-(?:(?<tag>[0-9a-f]{16})-)?[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}$)"));
    return staged;
}

bool leftByEndedRun(const QString& tag) {
    return tag.isEmpty() || runEnded(tag);
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

void removeUnfinished(const QString& folder) {
    for (const QString& entry : entriesOf(folder)) {
        const QRegularExpressionMatch match = unfinishedName().match(entry);
        if (match.hasMatch() && leftByEndedRun(match.captured(QStringLiteral("tag"))))
            common::removeEntry(folder + u'/' + entry);
    }
}

// Whether an import's staging folder holds its document: the file is whole once it has its name.
bool holdsDocument(const QString& staging) {
    const QStringList entries = entriesOf(staging);
    return std::any_of(entries.begin(), entries.end(),
                       [](const QString& entry) { return !unfinishedName().match(entry).hasMatch(); });
}

struct Staged {
    QString path;
    QString tag;
    bool steppedAside = false;  // a key's folder on its way out, else an import's staging folder
};

// What imports of ended runs left beside the keys' folders: the only copy of a key's original
// may be among it. An import ended before it moved a folder is undone. One ended between
// stepping the key's folder aside and putting its own in place is finished when its document
// was staged whole, else undone by putting the old folder back. Once the key has its folder
// again, the rest goes. A key without its folder and with an import still going (which may be
// between its renames) is left to a later start.
void settleImports(const QString& originals) {
    std::map<QString, std::vector<Staged>> byKey;
    for (const QString& entry : entriesOf(originals)) {
        const QRegularExpressionMatch match = stagedName().match(entry);
        if (!match.hasMatch()) continue;
        byKey[match.captured(QStringLiteral("key"))].push_back(
            {originals + u'/' + entry, match.captured(QStringLiteral("tag")),
             match.captured(QStringLiteral("kind")) == QLatin1String("replaced")});
    }
    const auto ended = [](const Staged& s) { return leftByEndedRun(s.tag); };
    for (const auto& [key, staged] : byKey) {
        const QString target = originals + u'/' + key;
        const auto present = [&] {
            const QFileInfo folder(target);
            return folder.exists() || folder.isSymLink();
        };
        // Keys never start with ".": such a name is no key's folder to put back.
        if (!key.startsWith(u'.') && !present()) {
            if (!std::all_of(staged.begin(), staged.end(), ended)) continue;
            const bool interrupted =
                std::any_of(staged.begin(), staged.end(), [](const Staged& s) { return s.steppedAside; });
            if (!interrupted) {
                for (const Staged& s : staged) common::removeEntry(s.path);
                continue;
            }
            std::vector<const Staged*> candidates;
            for (const Staged& s : staged) {
                const bool finished = std::any_of(staged.begin(), staged.end(), [&](const Staged& aside) {
                    return aside.steppedAside && aside.tag == s.tag;
                });
                if (!s.steppedAside && finished && holdsDocument(s.path)) candidates.push_back(&s);
            }
            for (const Staged& s : staged) {
                if (s.steppedAside) candidates.push_back(&s);
            }
            for (const Staged* candidate : candidates) {
                if (::rename(QFile::encodeName(candidate->path).constData(),
                             QFile::encodeName(target).constData()) == 0)
                    break;
            }
            // Nothing is removed while the key has no folder: a later start tries again.
            if (!present()) continue;
        }
        for (const Staged& s : staged) {
            if (QFileInfo::exists(s.path) && ended(s)) common::removeEntry(s.path);
        }
    }
}

}  // namespace

void removeLeftovers() {
    BlockingWork::begins("removing leftovers");
    common::TemporaryFolder::removeLeftovers({QStringLiteral("orvanta-draft")});
    removeUnfinished(root());
    removeUnfinished(draftsFolder());
    const QString originals = originalsFolder();
    removeUnfinished(originals);
    settleImports(originals);
    // Keys never start with ".": what does is the store's own.
    for (const QString& key : QDir(originals).entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot))
        removeUnfinished(originals + u'/' + key);
    common::RunOwner::forgetEndedRuns(locksFolder());
}

}  // namespace SchoolDocStore
