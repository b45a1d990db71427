#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace common {

// HTML from outside (a converted school document) made fit for the app's own page: read by
// libxml2's HTML parser (no network, no external entities) as a stream, without a tree, so its
// memory stays a few times the input's, and written out again from the elements and attributes
// named in its allow-lists only. The document is read in the encoding a browser would take
// (a byte-order mark, the XML declaration, a <meta> in its first 1024 bytes, else UTF-8: see
// common::html::documentEncoding). A document nested deeper, or with more attributes on one
// element, than both HTML readers take (common/HtmlParsing.h), or one the parser does not read
// to its end, is refused whole, never answered cut off.
//
// - Scripts, styles, frames, embedded objects, form controls, images and media are dropped with
//   everything inside them; other unknown elements give up their tag and keep their content.
// - Attributes: title, lang, dir and a filtered style everywhere; a few layout attributes of
//   lists and tables; href on links, and only relative, http, https and mailto addresses.
// - Style declarations keep a handful of text properties (weight, slant, decoration, alignment,
//   colours) whose values use no functions or escapes. Simple class rules of the document's own
//   style sheet (".T1 { font-weight: bold }", as office suites write them) are folded into the
//   style of the elements that name the class, so formatting survives without the sheet. Each
//   property appears once per element (the last one written wins, as in CSS), and a value
//   longer than 100 characters is dropped, so no sheet can multiply the document's size.
class HtmlSanitizer {
public:
    // 64 MiB of HTML in, 32 Mi characters out: past either the document is refused whole. The
    // sanitiser's peak over 8 MiB of the office suite's HTML is about 40 MiB; over 64 MiB,
    // refused at the output limit, about 130 MiB (bench/SanitizerMemoryBench.cpp).
    static constexpr qsizetype maximumInputBytes = 64 * 1024 * 1024;
    static constexpr qsizetype maximumOutputCharacters = 32 * 1024 * 1024;
    static constexpr qsizetype maximumStyleValueLength = 100;

    // The content of the document's body (a fragment is taken as a body's content), rebuilt;
    // nothing when `html` (in UTF-8, or as decoded) or the result would pass its limit.
    [[nodiscard]] static std::optional<QString> sanitize(const QByteArray& html);
};

}  // namespace common
