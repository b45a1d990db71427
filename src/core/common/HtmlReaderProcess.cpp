#include "common/HtmlReaderProcess.h"

#include "common/HelperProcess.h"
#include "common/HtmlSanitizer.h"
#include "common/LogCategories.h"
#include "common/OfflineHtml.h"

#include <QStringList>

#include <cmath>
#include <csignal>
#include <cstring>

namespace common {

namespace {

using Limits = HtmlReaderProcess::Limits;

// The one check made here: every other check of a document, however cheap, runs in the helper,
// under its limits, and costs the app nothing.
bool withinSize(const QByteArray& html, qsizetype maximumBytes) {
    if (html.size() <= maximumBytes) return true;
    qCInfo(lcApp).noquote() << "the HTML readers refuse" << html.size() << "bytes unread: over their size limit";
    return false;
}

// Exit statuses of OrvantaHtmlReader.
constexpr int refusedStatus = 3;
constexpr int failedStatus = 4;
constexpr int outOfMemoryStatus = 5;

int processorSeconds(qsizetype bytes, const Limits& limits) {
    const double mebibytes = double(bytes) / (1 << 20);
    return int(std::ceil(limits.processorSeconds + limits.processorSecondsPerMebibyte * mebibytes));
}

// The helper's output when it read the document; nothing when it refused it, failed or was ended,
// which the log says. A copy (`emptyFails`) is never empty but for an empty document: an empty
// one is a reading that failed.
std::optional<QByteArray> readInHelper(const char* reader, const QByteArray& html, const Limits& limits,
                                       bool emptyFails) {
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
    const bool empty = emptyFails && output && output->isEmpty() && !html.isEmpty();
    if (output && status == 0 && !empty) return output;
    QString why;
    if (!status && helper.stoppedAtTimeLimit()) {
        why = QStringLiteral("it was stopped at its time limit of %1 ms").arg(timeLimit.count());
    } else if (!status && helper.endingSignal() == SIGXCPU) {
        why = QStringLiteral("it passed its %1 s of processor time (SIGXCPU)").arg(seconds);
    } else if (!status) {
        const int signal = helper.endingSignal();
        why = QStringLiteral("it was ended by signal %1 (%2)").arg(signal).arg(QString::fromLocal8Bit(::strsignal(signal)));
    } else if (*status == refusedStatus) {
        why = QStringLiteral("it refused the document");
    } else if (*status == outOfMemoryStatus) {
        why = QStringLiteral("it ran out of its %1 MiB of address space").arg(limits.addressSpaceMegabytes);
    } else if (*status == failedStatus) {
        why = QStringLiteral("it failed to read its arguments or input or to write its answer");
    } else if (*status != 0) {
        why = QStringLiteral("it failed with exit status %1").arg(*status);
    } else if (empty) {
        why = QStringLiteral("it exited with 0 but wrote an empty copy");
    } else {
        why = QStringLiteral("its answer was larger than its address space");
    }
    qCInfo(lcApp).noquote() << "the HTML reader gave no answer for" << html.size() << "bytes:" << why;
    return std::nullopt;
}

}  // namespace

std::optional<QByteArray> HtmlReaderProcess::strip(const QByteArray& html, const Limits& limits) {
    if (!withinSize(html, OfflineHtml::maximumInputBytes)) return std::nullopt;
    return readInHelper("strip", html, limits, true);
}

std::optional<QString> HtmlReaderProcess::sanitize(const QByteArray& html, const Limits& limits) {
    if (!withinSize(html, HtmlSanitizer::maximumInputBytes)) return std::nullopt;
    const std::optional<QByteArray> sanitized = readInHelper("sanitize", html, limits, false);
    if (!sanitized) return std::nullopt;
    return QString::fromUtf8(*sanitized);
}

}  // namespace common
