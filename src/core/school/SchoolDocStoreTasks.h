#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

// The store's operations as the UI thread runs them: the file work goes to worker threads
// (SchoolDocStore), the conversions to the converter, and the changes of one key's files run
// one after another.
namespace SchoolDocStore {

// The conversions the store needs; the office suite's in the app, anything in tests.
struct Converter {
    std::function<QCoro::Task<QString>(QString input, QString target, QString outDir,
                                       std::optional<QString> inFilter)>
        convert;
    std::function<QCoro::Task<QString>(QString input)> toHTML;

    [[nodiscard]] static Converter officeSuite();
};

// Every request that touches a key's files takes its turns of the key: "drafts/<key>" for the
// drafts, "originals/<key>" for the originals; one that needs both takes them in that order, so
// no two requests ever wait for each other. A save also takes "record/<key>" while it replaces
// the draft and its record, and a list takes that turn alone to read them: it waits for no
// open's conversion.

// The document object of a key: its draft (else the draft under its earlier name), else its
// original, else a blank one. Never fails.
[[nodiscard]] QCoro::Task<QJsonObject> open(QString key, Converter converter,
                                            std::optional<QString> earlierKey = std::nullopt);
// Prunes entries older than 30 days, then answers the drafts' metadata records.
[[nodiscard]] QCoro::Task<QJsonArray> list();
// Shows the key's draft document through `show`; false when the key has none.
[[nodiscard]] QCoro::Task<bool> reveal(QString key, std::optional<QString> earlierKey,
                                       std::function<void(const QString& path)> show);
// Replaces the key's original. A failure leaves the previous original as it was.
[[nodiscard]] QCoro::Task<void> importOriginal(QString key, QString fileName, QByteArray data);
// Saves of one key run one after another, so a draft and its metadata belong together; the
// draft is a Word document when the converter can make one, else kept as HTML.
[[nodiscard]] QCoro::Task<QJsonObject> save(QString key, QString html, QJsonObject meta, Converter converter);

}  // namespace SchoolDocStore
