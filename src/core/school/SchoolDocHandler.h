#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <functional>
#include <optional>

// Answers the page's "schoolDoc" requests: opens school documents as HTML, imports the files
// the student picks, saves drafts (as Word documents when the office suite can make them),
// lists and reveals drafts, and posts notifications the page asks for. Replies are a result
// object or an error code ("bad_request", "not_found", "failed", …).
//
// The store lives in ~/.orvanta/school-docs:
//   originals/<key>/<name>   the imported file of a key (one folder per key, swapped in whole)
//   drafts/<key>.docx        the draft as a Word document
//   drafts/<key>.doc         the draft kept as an HTML document when no Word document was made
//   drafts/<key>.json        the draft's metadata record
// Keys never start with ".", so names beginning with "." under originals/ are the store's own
// staging folders.
class SchoolDocHandler : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const QJsonValue& result, const QString& error)>;

    // The conversions the store needs; the office suite's in the app, anything in tests.
    struct Converter {
        std::function<QCoro::Task<QString>(QString input, QString target, QString outDir,
                                           std::optional<QString> inFilter)>
            convert;
        std::function<QCoro::Task<QString>(QString input)> toHTML;

        [[nodiscard]] static Converter officeSuite();
    };

    static constexpr qsizetype maximumKeyLength = 120;
    static constexpr qsizetype maximumDataBytes = 35'999'999;  // Base64 text of an import, in UTF-8
    static constexpr qsizetype maximumHtmlBytes = 4'999'999;   // a draft's HTML, in UTF-8
    static constexpr qsizetype maximumImportBytes = 26'214'400;
    static constexpr qsizetype maximumStoredNameLength = 160;
    static constexpr qint64 pruneAgeSeconds = 2'592'000;
    static constexpr qsizetype maximumNotificationTitle = 120;
    static constexpr qsizetype maximumNotificationBody = 400;

    explicit SchoolDocHandler(QObject* parent = nullptr);
    SchoolDocHandler(Converter converter, QObject* parent);

    // The bridge's entry: `reply` is called exactly once, on the main thread.
    void handle(const QJsonValue& body, Reply reply);

    // One request by its action; throws SchoolDocError or another exception ("failed").
    [[nodiscard]] static QCoro::Task<QJsonObject> handle(QString action, QJsonObject request,
                                                         Converter converter);

    // --- the store ---
    [[nodiscard]] static QString root();
    // What may be imported, in the order in which a key's originals are preferred when opened.
    [[nodiscard]] static const QStringList& importExtensions();
    // The request's "key", cleaned; SchoolDocError::badRequest when it is missing, not text,
    // empty, or would name a hidden entry (it starts with ".", as "." and ".." do).
    [[nodiscard]] static QString key(const QJsonObject& request);
    // Letters, digits, ".", "_" and "-" kept, every other Unicode scalar "_", at most 120.
    [[nodiscard]] static QString safeKey(const QString& text);
    // The key's draft document: "<key>.docx", else "<key>.doc", else none.
    [[nodiscard]] static std::optional<QString> draftFile(const QString& key);
    // The document object of a key: its draft, else its original, else a blank one. Never fails.
    [[nodiscard]] static QCoro::Task<QJsonObject> open(QString key, Converter converter);
    // Replaces the key's original. A failure leaves the previous original as it was.
    [[nodiscard]] static QCoro::Task<void> importOriginal(QString key, QString fileName, QByteArray data);
    [[nodiscard]] static QJsonArray listDrafts();
    // Deletes originals and draft files last modified more than 30 days ago.
    static void prune();

    // --- drafts and notifications ---
    // Saves of one key run one after another, so a draft and its metadata belong together.
    [[nodiscard]] static QCoro::Task<QJsonObject> save(QString key, QString html, QJsonObject meta,
                                                       Converter converter);
    // The minimal HTML document a draft is saved as.
    [[nodiscard]] static QString wrappedDocument(const QString& title, const QString& html);
    // Posts a notification now (main thread); it cannot fail.
    static void notify(const QString& title, const QString& body);

private:
    Converter m_converter;
};
