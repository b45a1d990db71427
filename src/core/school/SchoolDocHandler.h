#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include "school/SchoolDocRequest.h"
#include "school/SchoolDocStore.h"
#include "school/SchoolDocStoreTasks.h"

#include <qcorotask.h>

#include <functional>
#include <utility>

// Answers the page's "schoolDoc" requests: opens school documents as HTML, imports the files
// the student picks, saves drafts (as Word documents when the office suite can make them),
// lists and reveals drafts, and posts notifications the page asks for. Replies are a result
// object or an error code ("bad_request", "not_found", "failed", …). The UI thread only routes
// requests and answers: the checks (SchoolDocRequest) and the store's file work (SchoolDocStore)
// run on worker threads, conversions in the converter's own processes. The requests of one key,
// of every action, are answered in the order they came, and a list after every save and import
// sent before it (not after an import's conversion for the page); other keys' requests run side by
// side. A save whose turn comes while a later save of its key waits right behind it converts
// nothing and is answered with that save's outcome: of saves sent in a burst, only the latest
// text is converted.
class SchoolDocHandler : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const QJsonValue& result, const QString& error)>;
    using Converter = SchoolDocStore::Converter;

    static constexpr qsizetype maximumKeyLength = SchoolDocStore::maximumKeyLength;
    static constexpr qsizetype maximumDataBytes = SchoolDocRequest::maximumDataBytes;
    static constexpr qsizetype maximumHtmlBytes = SchoolDocRequest::maximumHtmlBytes;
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

    // The store the requests reach, for the handler's callers.
    [[nodiscard]] static QString root() { return SchoolDocStore::root(); }
    [[nodiscard]] static QString key(const QJsonObject& request) { return SchoolDocRequest::key(request); }
    [[nodiscard]] static QString safeKey(const QString& text) { return SchoolDocStore::safeKey(text); }
    [[nodiscard]] static QCoro::Task<void> importOriginal(QString key, QString fileName, QByteArray data) {
        return SchoolDocStore::importOriginal(std::move(key), std::move(fileName), std::move(data));
    }

    // Posts a notification now (main thread); it cannot fail.
    static void notify(const QString& title, const QString& body);

private:
    Converter m_converter;
};
