#pragma once

#include <QString>

// Where the Orvanta service lives: the built-in address, or a developer's https override kept
// in the settings. Every client of the service starts from this one answer.
namespace ServiceBaseURL {

inline constexpr const char* overrideKey = "ShellBaseURLOverride";

// Without a trailing "/"; an override that is not an https URL with a host is ignored.
[[nodiscard]] QString resolved();

}  // namespace ServiceBaseURL
