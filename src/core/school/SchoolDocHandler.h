#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include "school/SchoolDocStore.h"

#include <qcorotask.h>

#include <functional>
#include <optional>

// Answers the page's "schoolDoc" requests: opens school documents as HTML, imports the files
// the student picks, saves drafts (as Word documents when the office suite can make them),
// lists and reveals drafts, and posts notifications the page asks for. Replies are a result
// object or an error code ("bad_request", "not_found", "failed", …). The UI thread only routes
// requests and answers: checks, file work and conversions run on worker threads (SchoolDocStore)
// and in the converter's own processes.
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

    static constexpr qsizetype maximumKeyLength = SchoolDocStore::maximumKeyLength;
    static constexpr qsizetype maximumDataBytes = SchoolDocStore::maximumDataBytes;
    static constexpr qsizetype maximumHtmlBytes = SchoolDocStore::maximumHtmlBytes;
    static constexpr qsizetype maximumImportBytes = SchoolDocStore::maximumImportBytes;
    static constexpr qsizetype maximumStoredNameLength = SchoolDocStore::maximumStoredNameLength;
    static constexpr qint64 pruneAgeSeconds = SchoolDocStore::pruneAgeSeconds;
    static constexpr qsizetype maximumNotificationTitle = 120;
    static constexpr qsizetype maximumNotificationBody = 400;

    explicit SchoolDocHandler(QObject* parent = nullptr);
    SchoolDocHandler(Converter converter, QObject* parent);

    // The bridge's entry: `reply` is called exactly once, on the main thread.
    void handle(const QJsonValue& body, Reply reply);

    // One request by its action; throws SchoolDocError or another exception ("failed").
    [[nodiscard]] static QCoro::Task<QJsonObject> handle(QString action, QJsonObject request,
                                                         Converter converter);

    // --- the store (SchoolDocStore) ---
    [[nodiscard]] static QString root() { return SchoolDocStore::root(); }
    [[nodiscard]] static QString key(const QJsonObject& request) { return SchoolDocStore::key(request); }
    [[nodiscard]] static QString safeKey(const QString& text) { return SchoolDocStore::safeKey(text); }
    // The document object of a key: its draft, else its original, else a blank one. Never fails.
    [[nodiscard]] static QCoro::Task<QJsonObject> open(QString key, Converter converter);
    // Replaces the key's original. A failure leaves the previous original as it was.
    [[nodiscard]] static QCoro::Task<void> importOriginal(QString key, QString fileName, QByteArray data);

    // --- drafts and notifications ---
    // Saves of one key run one after another, so a draft and its metadata belong together.
    [[nodiscard]] static QCoro::Task<QJsonObject> save(QString key, QString html, QJsonObject meta,
                                                       Converter converter);
    // Posts a notification now (main thread); it cannot fail.
    static void notify(const QString& title, const QString& body);

private:
    Converter m_converter;
};
