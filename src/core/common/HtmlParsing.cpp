#include "common/HtmlParsing.h"

#include <libxml/parser.h>

#include <mutex>

namespace common::html {

void initialize() {
    // Documents are parsed on worker threads; libxml2's one-time set-up is not safe to race.
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });
}

bool stoppedEarly(const htmlParserCtxt* context) {
    // libxml2 halts its parser by switching SAX off, whatever HTML_PARSE_NOERROR says.
    return context->disableSAX != 0;
}

}  // namespace common::html
