// The count of attributes on one element, which both HTML readers check before libxml2 compares
// each attribute with all before it, against libxml2's own reading. The count still reads some
// markup otherwise than libxml2 does, so a document it lets through may hand libxml2 an element
// of many more attributes; that costs time only, and the readers run where their helper's limits
// end it. Wherever the two disagree that way, both readers in their helper must answer, refused or
// read, within the helper's time limit: no hang, no crash of the caller.
#include "FuzzInput.h"
#include "common/HtmlParsing.h"
#include "common/HtmlReaderProcess.h"
#include "common/OfflineHtml.h"
#include "LibxmlAttributes.h"

#include <QCoreApplication>

#include <chrono>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The helper is found beside this program, as the app's beside the app.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray html = fuzz::bytes(data, size);
    const std::optional<QByteArray> utf8 =
        common::html::utf8Document(html, common::OfflineHtml::maximumInputBytes);
    if (!utf8 || common::html::mostAttributesOnOneElement(*utf8) > common::html::maximumAttributes) return 0;
    if (testsupport::parsedMostAttributes(*utf8) <= common::html::maximumAttributes) return 0;

    common::HtmlReaderLimits limits;
    limits.processorSeconds = 1;
    limits.processorSecondsPerMebibyte = 0;
    // Both answers well within the run's time-out per input (tests/fuzz/run), which fails a hang.
    limits.timeLimit = std::chrono::seconds(2);
    (void)common::HtmlReaderProcess::strip(html, limits);
    (void)common::HtmlReaderProcess::sanitize(html, limits);
    return 0;
}
