/*
 * Plain value types for one decoded dispatch answer, nested as snapshot, state and counts, with a
 * separate optional list of records. Values that the answer may leave out are std::optional, so a
 * caller can tell a missing one from an empty string, false or zero.
 */
#pragma once

#include "common/JsonReader.h"

#include <QString>

#include <optional>
#include <vector>

// The service's view of the student's school sync ("api/native/dispatch").

struct NativeDispatchCounts {
    qint64 assignment = 0;
    qint64 message = 0;
    qint64 grade = 0;
    qint64 submission = 0;
    qint64 deadline = 0;
    [[nodiscard]] static NativeDispatchCounts decode(const common::JsonReader& r);
};

struct NativeDispatchState {
    QString connection;
    // Three cases: absent, false and true. Test for a value first, because the optional itself
    // converts to true even when it holds false.
    std::optional<bool> hasConnectedBefore;
    bool macOnline = false;
    bool phonePaired = false;
    std::optional<QString> macName;
    std::optional<QString> source;
    std::optional<QString> lastSeenAt;
    std::optional<QString> lastSyncAt;
    std::optional<QString> lastSyncError;
    NativeDispatchCounts counts;
    [[nodiscard]] static NativeDispatchState decode(const common::JsonReader& r);
};

struct NativeDispatchRecord {
    QString id;
    QString kind;
    QString source;
    QString updatedAt;
    std::optional<qint64> revision;
    [[nodiscard]] static NativeDispatchRecord decode(const common::JsonReader& r);
};

struct NativeDispatchSnapshot {
    NativeDispatchState state;
    std::optional<std::vector<NativeDispatchRecord>> records;  // absent differs from empty
    [[nodiscard]] static NativeDispatchSnapshot decode(const common::JsonReader& r);
};
