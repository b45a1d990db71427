#include "common/HtmlReaderProcess.h"

#include "common/HelperProcess.h"
#include "common/HtmlParsing.h"
#include "common/HtmlSanitizer.h"
#include "common/OfflineHtml.h"

#include <QStringList>

#include <cmath>

namespace common {

namespace {

using Limits = HtmlReaderProcess::Limits;

// The readers' own checks that cost one pass over the document.
bool passesLinearChecks(const QByteArray& html, qsizetype maximumBytes) {
    if (html.size() > maximumBytes) return false;
    const std::optional<QByteArray> text = html::utf8Document(html, maximumBytes);
    return text && html::mostAttributesOnOneElement(*text) <= html::maximumAttributes;
}

int processorSeconds(qsizetype bytes, const Limits& limits) {
    const double mebibytes = double(bytes) / (1 << 20);
    return int(std::ceil(limits.processorSeconds + limits.processorSecondsPerMebibyte * mebibytes));
}

// The helper's output when it read the document; nothing when it refused it, failed or was ended.
std::optional<QByteArray> readInHelper(const char* reader, const QByteArray& html, const Limits& limits) {
    const int seconds = processorSeconds(html.size(), limits);
    const std::chrono::milliseconds timeLimit =
        limits.timeLimit.value_or(std::chrono::seconds(30 + 4 * seconds));
    const QString program = limits.program.isEmpty()
                                ? HelperProcess::besideApp(QStringLiteral("OrvantaHtmlReader"))
                                : limits.program;
    HelperProcess helper(program,
                         {QString::fromLatin1(reader), QString::number(seconds),
                          QString::number(limits.addressSpaceMegabytes)},
                         timeLimit);
    if (!helper.start(html)) return std::nullopt;
    // The helper cannot hold more than its address space to write.
    std::optional<QByteArray> output = helper.readToEnd(limits.addressSpaceMegabytes * 1024 * 1024);
    if (!output || helper.exitCode() != 0) return std::nullopt;
    return output;
}

}  // namespace

std::optional<QByteArray> HtmlReaderProcess::strip(const QByteArray& html, const Limits& limits) {
    if (!passesLinearChecks(html, OfflineHtml::maximumInputBytes)) return std::nullopt;
    return readInHelper("strip", html, limits);
}

std::optional<QString> HtmlReaderProcess::sanitize(const QByteArray& html, const Limits& limits) {
    if (!passesLinearChecks(html, HtmlSanitizer::maximumInputBytes)) return std::nullopt;
    const std::optional<QByteArray> sanitized = readInHelper("sanitize", html, limits);
    if (!sanitized) return std::nullopt;
    return QString::fromUtf8(*sanitized);
}

}  // namespace common
