// Prose extraction from recognised screen text.
#include "FuzzInput.h"
#include "overlay/DocumentBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::text(data, size);
    // The line helpers and the search for runs share this one split, while clean starts again from
    // the whole text.
    const QStringList lines = DocumentBody::splitLines(text);
    for (const QString& line : lines) {
        (void)DocumentBody::isChromeLine(line);
        (void)DocumentBody::words(line);
    }
    (void)DocumentBody::consecutiveProseRuns(lines);
    (void)DocumentBody::clean(text);
    return 0;
}
