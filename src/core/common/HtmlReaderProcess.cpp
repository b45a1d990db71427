#include "common/HtmlReaderProcess.h"

#include "common/HelperProcess.h"
#include "common/HtmlParsing.h"
#include "common/HtmlSanitizer.h"
#include "common/LogCategories.h"
#include "common/OfflineHtml.h"

#include <QStringList>

#include <cmath>

namespace common {

namespace {

using Limits = HtmlReaderProcess::Limits;

// The readers' own checks that cost one pass over the document.
bool passesLinearChecks(const QByteArray& html, qsizetype maximumBytes) {
    const std::optional<QByteArray> text =
        html.size() > maximumBytes ? std::nullopt : html::utf8Document(html, maximumBytes);
    if (text && html::mostAttributesOnOneElement(*text) <= html::maximumAttributes) return true;
    qCInfo(lcApp).noquote() << "the HTML readers refuse" << html.size()
                            << "bytes unread: over their size or attribute limit";
    return false;
}

int processorSeconds(qsizetype bytes, const Limits& limits) {
    const double mebibytes = double(bytes) / (1 << 20);
    return int(std::ceil(limits.processorSeconds + limits.processorSecondsPerMebibyte * mebibytes));
}

// The helper's output when it read the document; nothing when it refused it, failed or was ended,
// which the log says.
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
    if (!helper.start(html)) {
        qCInfo(lcApp).noquote() << "the HTML reader" << program << "did not start";
        return std::nullopt;
    }
    // The helper cannot hold more than its address space to write.
    std::optional<QByteArray> output = helper.readToEnd(limits.addressSpaceMegabytes * 1024 * 1024);
    const std::optional<int> status = helper.exitCode();
    if (output && status == 0) return output;
    QString why;
    if (!status) {
        why = QStringLiteral("it passed its %1 s of processor time or %2 MiB of address space, or was stopped at "
                             "its time limit of %3 ms")
                  .arg(seconds)
                  .arg(limits.addressSpaceMegabytes)
                  .arg(timeLimit.count());
    } else if (*status == 3) {
        why = QStringLiteral("it refused the document");
    } else if (*status != 0) {
        why = QStringLiteral("it failed with exit status %1").arg(*status);
    } else {
        why = QStringLiteral("its answer was larger than its address space");
    }
    qCInfo(lcApp).noquote() << "the HTML reader gave no answer for" << html.size() << "bytes:" << why;
    return std::nullopt;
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
