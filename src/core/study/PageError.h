#pragma once

#include <QString>

#include <exception>

// What a page shows for a failed call: the client error's own text, the transport's
// description, or a short note for an answer the app could not read.
[[nodiscard]] QString pageErrorDescription(std::exception_ptr error);
