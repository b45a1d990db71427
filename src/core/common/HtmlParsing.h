#pragma once

#include <QString>

#include <libxml/HTMLparser.h>

#include <memory>

namespace common::html {

// libxml2's HTML parser as both HTML readers of the app use it: no network, no external
// entities, the text taken as UTF-8 whatever the document claims, errors recovered silently.
inline constexpr int parseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                    HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC;

// Nesting deeper than this is refused whole, never cut off (libxml2's own tree builder stops at
// the same depth).
inline constexpr int maximumDepth = 256;

// libxml2's one-time set-up, safe to call from any thread at any time.
void initialize();

struct ContextFree {
    void operator()(htmlParserCtxt* context) const { htmlFreeParserCtxt(context); }
};
using Context = std::unique_ptr<htmlParserCtxt, ContextFree>;

struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

// libxml2 hands out its text as UTF-8.
inline QString textOf(const xmlChar* text) {
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// Whether the parser gave up before the end of its input. Recovered errors do not count; a
// stop (too deep, a text node past libxml2's size limit, no memory) does, and then whatever it
// built or reported stands for part of the document only.
[[nodiscard]] bool stoppedEarly(const htmlParserCtxt* context);

}  // namespace common::html
