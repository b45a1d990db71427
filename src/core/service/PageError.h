#pragma once

#include "common/PageFacingError.h"

#include <QString>

#include <exception>

// The one way a failure becomes text on a page: a common::PageFacingError's own page text, and
// a short note for anything else. No page shows an exception's internal message.
[[nodiscard]] QString pageErrorDescription(std::exception_ptr error);
[[nodiscard]] QString pageErrorDescription(const std::exception& error);
// Whether the failure is a write whose answer was lost: the service may have made the change.
[[nodiscard]] bool pageErrorMayHaveWritten(std::exception_ptr error);

using common::undecodableAnswerText;
