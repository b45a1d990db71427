#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// The store of school documents in ~/.orvanta/school-docs, every read and write of it:
//   originals/<key>/<name>   the imported file of a key (one folder per key, swapped in whole)
//   drafts/<key>.docx        the draft as a Word document
//   drafts/<key>.doc         the draft kept as an HTML document when no Word document was made
//   drafts/<key>.json        the draft's metadata record
// Keys never start with ".", so names beginning with "." under originals/ are the store's own
// staging folders. Plain blocking functions of any thread, run on worker threads, never on the
// UI thread (SchoolDocStoreTasks does that for it). Keys are cleaned before they name anything,
// so nothing reaches a file outside the store.
namespace SchoolDocStore {

inline constexpr qsizetype maximumKeyLength = 120;
inline constexpr qsizetype maximumImportBytes = 26'214'400;
inline constexpr qsizetype maximumStoredNameLength = 160;
inline constexpr qint64 pruneAgeSeconds = 2'592'000;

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
// Letters, digits, ".", "_" and "-" kept, every other Unicode scalar "_", at most 120.
[[nodiscard]] QString safeKey(const QString& text);
// The stored name of a picked file: its last path component, ":" made "_".
[[nodiscard]] QString storedName(const QString& fileName);
// The import checks of type and size; SchoolDocError::badRequest when they fail.
void checkImport(const QString& storedName, const QByteArray& data);
// Replaces the key's original with a staged copy, so a failure leaves the previous one.
void writeOriginal(const QString& key, const QString& storedName, const QByteArray& data);

// The key's draft document: "<key>.docx", else "<key>.doc", else none.
[[nodiscard]] std::optional<QString> draftFile(const QString& key);
// What opening a key may show, in order: a Word draft to convert, a draft kept as HTML (read
// already), the preferred original to convert.
struct OpenPlan {
    std::optional<QString> wordDraft;
    std::optional<QString> htmlDraft;
    QString draftName;
    std::optional<QString> original;
    QString originalName;
};
[[nodiscard]] OpenPlan planOpen(const QString& key);

[[nodiscard]] QJsonArray listDrafts();
// Deletes originals and draft files last modified more than 30 days ago.
void prune();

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
// its metadata and removes the work folder; the reply of "save".
[[nodiscard]] QJsonObject finishSave(const QString& key, const SaveWork& work,
                                     const std::optional<QString>& converted, QJsonObject meta);

}  // namespace SchoolDocStore
