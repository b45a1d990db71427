#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <chrono>
#include <optional>

namespace platform::Shell {

// Runs `program` (a full path) with `arguments`, in the C locale, and hands back what it wrote
// to standard output once it has ended, whatever its exit status. Nothing when it cannot be
// started or has not ended within `timeout` (it is killed then). Standard error is dropped.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>> stdoutOf(QString program, QStringList arguments,
                                                              std::chrono::milliseconds timeout);

}  // namespace platform::Shell
