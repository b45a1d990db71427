#pragma once

#include "common/LogCategories.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace common {

// The one reader of the files the app finds in the user's folders (state shared with the
// watcher, draft records, its own key, school documents, desktop entries): anyone who can write
// there can put a FIFO, a device or a huge file in their place, and a plain read would then
// block the thread for good or fill the memory. Only a plain file no larger than the caller's
// limit is read; anything else is refused without blocking, and logged once. Any thread may
// call it.
class StateFile {
public:
    enum class Outcome { read, missing, refused };
    enum class Refusal { none, notPlainFile, tooLarge, unreadable };

    struct Result {
        Outcome outcome = Outcome::missing;
        Refusal refusal = Refusal::none;
        QByteArray bytes;  // only when read

        [[nodiscard]] bool isRead() const { return outcome == Outcome::read; }
        // Callers that count an unreadable file as absent.
        [[nodiscard]] std::optional<QByteArray> content() const {
            if (!isRead()) return std::nullopt;
            return bytes;
        }
    };

    // At most `limit` bytes; a FIFO, socket or device (also through a link) is never opened
    // in a way that can wait. Refusals are logged in `category`, once per file and reason
    // until the file was read or missing in between.
    [[nodiscard]] static Result read(const QString& path, qint64 limit,
                                     const QLoggingCategory& category = lcApp());

    // Judged as read() judges it, but only the first `count` bytes are read: what a file holds,
    // told from its start, before another program is handed the file.
    [[nodiscard]] static Result readHead(const QString& path, qint64 count, qint64 limit,
                                         const QLoggingCategory& category = lcApp());

    // What read() would say, judged from the file's status alone (a plain file within the
    // limit is "read", without bytes): for a file that a library opens itself. Refusals are
    // logged as read() logs them.
    [[nodiscard]] static Result check(const QString& path, qint64 limit,
                                      const QLoggingCategory& category = lcApp());

    [[nodiscard]] static const char* describe(Refusal refusal);
};

}  // namespace common
