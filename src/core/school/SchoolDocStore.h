#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// The file side of the school-document requests: the checks of a request and every read and
// write of the store in ~/.orvanta/school-docs. Plain blocking functions of any thread; the
// request handler runs them on worker threads, never on the UI thread. Keys are cleaned
// before they name anything, so no request reaches a file outside the store.
namespace SchoolDocStore {

inline constexpr qsizetype maximumKeyLength = 120;
inline constexpr qsizetype maximumDataBytes = 35'999'999;  // Base64 text of an import, in UTF-8
inline constexpr qsizetype maximumHtmlBytes = 4'999'999;   // a draft's HTML, in UTF-8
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
// The request's "key", cleaned; SchoolDocError::badRequest when it is missing, not text, empty,
// or would name a hidden entry (it starts with ".", as "." and ".." do).
[[nodiscard]] QString key(const QJsonObject& request);

// A request's fields once its checks passed (SchoolDocError::badRequest otherwise).
struct Checked {
    QString key;         // open, save, reveal
    QString fileName;    // import
    QByteArray encoded;  // import: the Base64 text
    QString html;        // save
    QJsonObject meta;    // save: the draft's metadata record
};
[[nodiscard]] Checked check(const QString& action, const QJsonObject& request);
// Strict: white space, line breaks, a "data:" prefix or bad padding refuse the file.
[[nodiscard]] std::optional<QByteArray> decodeStrictly(const QByteArray& encoded);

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
