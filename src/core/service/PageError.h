#pragma once

#include <QString>

#include <exception>

// The one way a failure becomes text on a page: a client error's own text, the transport's
// description, the system's sentence for an answer the app could not read, and a short note
// for anything else. No page shows an exception's internal message.
// A failure of a type this folder cannot include (the dashboard's, the school runs') words its
// own text by deriving from `PageWordedFailure` as well as from std::exception.
[[nodiscard]] QString pageErrorDescription(std::exception_ptr error);
[[nodiscard]] QString pageErrorDescription(const std::exception& error);

class PageWordedFailure {
public:
    virtual ~PageWordedFailure() = default;
    // The text a page shows for it.
    [[nodiscard]] virtual QString pageText() const = 0;

protected:
    PageWordedFailure() = default;
    PageWordedFailure(const PageWordedFailure&) = default;
    PageWordedFailure& operator=(const PageWordedFailure&) = default;
};

// What a page shows for an answer that could not be decoded.
inline constexpr char16_t undecodableAnswerText[] =
    u"The data couldn\u2019t be read because it isn\u2019t in the correct format.";
