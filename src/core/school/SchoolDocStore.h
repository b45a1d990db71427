#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

// The store of school documents in ~/.orvanta/school-docs, every read and write of it:
//   originals/<key>/<name>   the imported file of a key (one folder per key, swapped in whole)
//   drafts/<key>.docx        the draft as a Word document
//   drafts/<key>.doc         the draft kept as an HTML document when no Word document was made
//   drafts/<key>.json        the draft's metadata record
//   drafts/<key>.unread      the key's last open could not read its draft document (empty),
//                            or the one it found under the key's earlier name (that name)
//   drafts/<name>~unread-<UTC time>   such a draft document, kept by the key's next save ("~"
//                            is in no key, and the list reads only ".json")
//   .runs/<tag>.lock         the lock of a run that names entries here for itself
// Keys never start with ".", so names beginning with "." under originals/ are the store's own
// staging folders. Plain blocking functions of any thread, run on worker threads, never on the
// UI thread (SchoolDocStoreTasks does that for it). Keys are cleaned before they name anything,
// so nothing reaches a file outside the store.
namespace SchoolDocStore {

inline constexpr qsizetype maximumKeyLength = 120;
inline constexpr qsizetype maximumImportBytes = 26'214'400;
inline constexpr qsizetype maximumStoredNameLength = 160;
inline constexpr qint64 pruneAgeSeconds = 2'592'000;
// What the store reads back of its own files; anything larger is not what it wrote. A draft's
// HTML from the page is below 5 MB, but its title has no bound of its own: this leaves room
// and matches the sanitiser's bound on a converted document's HTML.
inline constexpr qint64 maximumDraftTextBytes = 64 * 1024 * 1024;
// A draft's record: its key, title, subject, due date, address and times.
inline constexpr qint64 maximumRecordBytes = 1024 * 1024;
// An unread mark: empty, or one draft's file name.
inline constexpr qint64 maximumUnreadMarkBytes = 4 * maximumKeyLength;

// A file-system failure; the page gets "failed".
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

[[nodiscard]] QString root();
[[nodiscard]] QString originalsFolder();
[[nodiscard]] QString draftsFolder();
// What may be imported, in the order in which a key's originals are preferred when opened.
[[nodiscard]] const QStringList& importExtensions();
// Letters, digits, ".", "_" and "-" kept, every other Unicode scalar "_". An ASCII key of at
// most 120 scalars ends there; any other key gets "-" and a digest of the whole key, within 120
// characters, so keys in another script or longer ones stay apart. A result maps to itself.
[[nodiscard]] QString safeKey(const QString& text);
// The first characters of the key `text` cleans to, read from a bounded part of it (a key may
// be megabytes long): texts that clean to one key share it; others merely may.
[[nodiscard]] QString keyLine(const QString& text);
// The name such a key had before it carried a digest (cleaned and cut at 120), where that
// differs: drafts saved under it still open until the key saves under its own name.
[[nodiscard]] std::optional<QString> earlierSafeKey(const QString& text);
// The stored name of a picked file: its last path component, ":" made "_".
[[nodiscard]] QString storedName(const QString& fileName);
// A stored name of at most 160 characters, cut in its stem so the extension stays.
[[nodiscard]] QString cutStoredName(const QString& name);
// The import checks of type and size; SchoolDocError::badRequest when they fail.
void checkImport(const QString& storedName, const QByteArray& data);
// Replaces the key's original with a staged copy, so a failure leaves the previous one.
void writeOriginal(const QString& key, const QString& storedName, const QByteArray& data);

// The key's draft document: "<key>.docx", else "<key>.doc", else none.
[[nodiscard]] std::optional<QString> draftFile(const QString& key);
// The same, falling back to the key's earlier name.
[[nodiscard]] std::optional<QString> draftFile(const QString& key, const std::optional<QString>& earlierKey);
// Notes whether an open could read the draft document `draft` it found for the key, under the
// key's name or its earlier one. One it could not, the student has not seen: the next save keeps
// it (finishSave). Never fails.
void rememberOpen(const QString& key, const QString& draft, bool draftRead);
// What opening a key may show, in order: a Word draft to convert, a draft kept as HTML (read
// already), the preferred original to convert.
struct OpenPlan {
    std::optional<QString> wordDraft;
    std::optional<QString> htmlDraft;
    QString draftName;
    std::optional<QString> original;
    QString originalName;
};
[[nodiscard]] OpenPlan planOpen(const QString& key, const std::optional<QString>& earlierKey);

// The drafts folder's metadata files, in the folder's order.
[[nodiscard]] QStringList draftRecords();
// The record as the list shows it; nothing when it is unreadable or its draft is gone.
[[nodiscard]] std::optional<QJsonObject> listedRecord(const QString& recordName);

// Originals and draft files last modified more than 30 days ago, each with the key it belongs to.
struct PruneCandidate {
    QString key;
    bool draft = false;  // a draft file, else a key's originals folder
    QString path;
};
[[nodiscard]] std::vector<PruneCandidate> judgePrune();
// Deletes the entry if it is still that old (run under its key's turn).
void pruneIfStillOld(const QString& path);

// The minimal HTML document a draft is saved as.
[[nodiscard]] QString wrappedDocument(const QString& title, const QString& html);
// A save's work folder with the draft's HTML file in it, ready for the converter.
struct SaveWork {
    QString folder;
    QString htmlFile;
    QByteArray wrapped;
};
[[nodiscard]] SaveWork prepareSave(const QString& key, const QString& html, const QJsonObject& meta);
// Puts the converted Word file (or, without one, the HTML) in place as the key's draft, writes
// its metadata and removes the work folder; the reply of "save". A draft document the key's
// last open could not read is kept first, under a name of its own.
[[nodiscard]] QJsonObject finishSave(const QString& key, const SaveWork& work,
                                     const std::optional<QString>& converted, QJsonObject meta);

// Removes what runs that ended in the middle of a save or an import left: staging folders,
// half-written files, save work folders. An import ended after it stepped the key's folder
// aside is finished (or undone) first, so the key keeps an original. What a running instance
// is doing stays.
void removeLeftovers();

}  // namespace SchoolDocStore
