#pragma once

#include "common/HtmlParsing.h"

#include <QByteArray>

#include <algorithm>

namespace testsupport {

// The most attributes libxml2 itself hands over on one element of `utf8`, read as both HTML
// readers read it: the truth the readers' own count is checked against.
inline qsizetype parsedMostAttributes(const QByteArray& utf8) {
    common::html::initialize();
    const common::html::Context context(htmlNewParserCtxt());
    if (!context) return 0;
    qsizetype most = 0;
    htmlSAXHandler* handler = context->sax;
    *handler = htmlSAXHandler{};
    handler->startElement = [](void* parser, const xmlChar*, const xmlChar** attributes) {
        qsizetype count = 0;
        for (const xmlChar** pair = attributes; pair && pair[0]; pair += 2) ++count;
        auto* found = static_cast<qsizetype*>(static_cast<htmlParserCtxt*>(parser)->_private);
        *found = std::max(*found, count);
    };
    context->_private = &most;
    const common::html::Document none(htmlCtxtReadMemory(context.get(), utf8.constData(), int(utf8.size()),
                                                         nullptr, "UTF-8", common::html::parseOptions));
    return most;
}

}  // namespace testsupport
