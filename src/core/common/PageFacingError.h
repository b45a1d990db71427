#pragma once

#include <QString>

#include <exception>

namespace common {

// A failure with a text of its own for the page that asked. Everything the service clients
// and their helpers throw derives from it, so one conversion turns any of them into page text
// and anything else into a short generic note.
class PageFacingError : public std::exception {
public:
    // What the student reads; never an internal detail.
    [[nodiscard]] virtual QString pageText() const = 0;
};

// What a page shows for an answer that could not be decoded.
inline constexpr char16_t undecodableAnswerText[] =
    u"The data couldn\u2019t be read because it isn\u2019t in the correct format.";

}  // namespace common
