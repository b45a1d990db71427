#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace common {

// HTML written out again without anything that a reader of it (the office suite converting a
// draft) would fetch: no addresses in src, srcset, background, poster, object data and the like
// unless they are data: addresses; no <link>, <base>, <param>, scripts, comments or processing
// instructions; no <meta> that refreshes or links; no style sheet or style attribute that names
// an address other than data: (url(), @import, image-set() and CSS escapes count). Hyperlinks
// (<a href>, <area href>) stay: a reader does not follow them.
class OfflineHtml {
public:
    // Drafts are at most a few megabytes; the parse tree is some twenty times the text.
    static constexpr qsizetype maximumInputBytes = 16 * 1024 * 1024;

    // `html` (UTF-8) without its fetches, as UTF-8; nothing when it is too large or the parser
    // stopped before its end (nested deeper than the parser's limit), so that no part of a
    // document is ever passed on unchecked.
    [[nodiscard]] static std::optional<QByteArray> strip(const QByteArray& html);

    // Whether CSS text names anything to fetch.
    [[nodiscard]] static bool cssFetches(const QString& css);
    // Whether an attribute value is a data: address (leading blanks and control characters
    // ignored; anything else in front of "data:" makes it another address).
    [[nodiscard]] static bool isDataAddress(const QString& value);
};

}  // namespace common
