// Reads one untrusted HTML document for the app in a process of its own: libxml2 takes time that
// grows with the square of some malformed documents, which no scan of the app's foresees in all
// its forms. The process limits its own address space and processor time before it reads a byte
// of input, so the kernel ends a reading that passes them.
//
// Arguments: the reader ("strip": common::OfflineHtml::strip, "sanitize":
// common::HtmlSanitizer::sanitize), the processor seconds, the address space in MiB.
// Standard input: the document. Standard output, only when read: the result, in UTF-8.
// Exit status: 0 read, 3 refused, 4 failed (arguments, input or output), 5 out of memory (its
// address space): never 0 with less than the whole answer.

#include "common/HelperMain.h"
#include "common/HtmlParsing.h"
#include "common/HtmlSanitizer.h"
#include "common/OfflineHtml.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace {

enum Status { answered = 0, refused = 3, failed = 4, outOfMemory = 5 };

std::optional<unsigned long> positive(const char* text) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value == 0 || value > 1024UL * 1024) return std::nullopt;
    return value;
}

int run(bool strip) {
    std::vector<std::uint8_t> input;
    const qsizetype limit =
        strip ? common::OfflineHtml::maximumInputBytes : common::HtmlSanitizer::maximumInputBytes;
    // A document past the reader's limit is refused by the reader too.
    if (!common::helper::readInput(input, std::size_t(limit))) return refused;
    const QByteArray html =
        QByteArray::fromRawData(reinterpret_cast<const char*>(input.data()), qsizetype(input.size()));
    QByteArray result;
    if (strip) {
        std::optional<QByteArray> stripped = common::OfflineHtml::strip(html);
        if (!stripped) return common::html::memoryFailed() ? outOfMemory : refused;
        result = std::move(*stripped);
    } else {
        const std::optional<QString> sanitized = common::HtmlSanitizer::sanitize(html);
        if (!sanitized) return common::html::memoryFailed() ? outOfMemory : refused;
        result = sanitized->toUtf8();
    }
    if (!common::helper::writeAll(reinterpret_cast<const std::uint8_t*>(result.constData()),
                                  std::size_t(result.size())))
        return failed;
    return answered;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return failed;
    const bool strip = std::strcmp(argv[1], "strip") == 0;
    if (!strip && std::strcmp(argv[1], "sanitize") != 0) return failed;
    const std::optional<unsigned long> seconds = positive(argv[2]);
    const std::optional<unsigned long> megabytes = positive(argv[3]);
    if (!seconds || !megabytes) return failed;
    if (!common::helper::limitSelf(std::uint64_t(*megabytes) * 1024 * 1024, unsigned(*seconds)))
        return failed;
    try {
        return run(strip);
    } catch (const std::bad_alloc&) {
        // More memory than the budget: the document is refused, and the app says why.
        return outOfMemory;
    }
}
