#pragma once

#include <QString>

#include <qcorotask.h>

#include <optional>

namespace platform {

// The name the user gave this computer: hostname1's PrettyHostname on the system bus, when
// set. Nothing without the service or a name; the caller falls back to the host name.
[[nodiscard]] QCoro::Task<std::optional<QString>> prettyComputerName();

// The machine's host name.
[[nodiscard]] QString hostName();

}  // namespace platform
