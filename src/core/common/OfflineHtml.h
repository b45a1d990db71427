#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace common {

// HTML written out again without anything that a reader of it (the office suite converting a
// draft) would fetch: no addresses in src, srcset, background, poster, object data and the like
// unless they are data: addresses; no <link>, <base>, <param>, scripts, comments or processing
// instructions; no <meta> with an http-equiv or a character set; no style sheet or style
// attribute that names an address other than data: (url(), @import, image-set() and CSS
// escapes count), and no style sheet with markup in it. Hyperlinks (<a href>, <area href>) stay:
// a reader does not follow them.
//
// The document is read in the encoding a browser would take (common::html::documentEncoding)
// and written in UTF-8, declared once by a <meta charset> at the head's start, so that nothing
// in the page's own HTML can make the suite read the rest in another encoding.
class OfflineHtml {
public:
    // Drafts are at most a few megabytes; the parse tree is some twenty times the text.
    static constexpr qsizetype maximumInputBytes = 16 * 1024 * 1024;

    // `html` without its fetches, as UTF-8; nothing when it is too large, nested deeper or with
    // more attributes on one element than the HTML readers take (common/HtmlParsing.h), when
    // the parser stopped before its end, so that no part of a document is ever passed on
    // unchecked or lost, when any allocation of the reading or of the copy's writing failed, or
    // when the copy as written, read again, still names a fetch.
    [[nodiscard]] static std::optional<QByteArray> strip(const QByteArray& html);

    // Whether the office suite may take a file that begins with `head` (its first 4 KiB) for
    // HTML, whatever the file's name: after a byte-order mark, blanks and "<?...>" declarations,
    // "<!" or a tag whose name is letters and digits. The suite asks for a name it knows as an
    // HTML element; any such name counts here, so a file it reads as HTML is never missed.
    [[nodiscard]] static bool mayBeReadAsHtml(const QByteArray& head);
    static constexpr qsizetype sniffedBytes = 4096;

    // Whether CSS text names anything to fetch.
    [[nodiscard]] static bool cssFetches(const QString& css);
    // Whether an attribute value is a data: address (leading blanks and control characters
    // ignored; anything else in front of "data:" makes it another address).
    [[nodiscard]] static bool isDataAddress(const QString& value);
};

}  // namespace common
