#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace common {

// The bound on one reading of untrusted HTML (HtmlReaderProcess).
struct HtmlReaderLimits {
    // Processor time: this much for every document and this much more per MiB of it, rounded up
    // to whole seconds. The costliest documents within the readers' limits (every element at the
    // attribute limit) take about 0.8 s per MiB here, plain ones 0.1 to 0.3 s; the densest
    // ordinary one, a table of one-character cells (a marks sheet exported as HTML), 0.7 to 1 s
    // per MiB for the stripper on a busy machine.
    int processorSeconds = 1;
    int processorSecondsPerMebibyte = 2;
    // Address space above the helper's mapped libraries. The stripper over 16 MiB of elements at
    // the attribute limit peaks at about 620 MiB, the sanitiser over 64 MiB at about 290 MiB. The
    // densest ordinary document, 16 MiB of a 20-column table of one-character cells, peaks at
    // about 660 MiB of address space (600 MiB resident) in the stripper, which frees the
    // document's tree before it reads its copy again; with both trees at once it needed 1.1 GiB.
    qint64 addressSpaceMegabytes = 1024;
    // The net for a helper that waits instead of computing: stopped this long after its start.
    // Without it, 30 s and four times the processor time.
    std::optional<std::chrono::milliseconds> timeLimit;
    // The helper program; empty: OrvantaHtmlReader beside the app.
    QString program;
};

// The two readers of untrusted HTML (OfflineHtml::strip, HtmlSanitizer::sanitize), each run in a
// helper process of its own (OrvantaHtmlReader, beside the app) under limits of processor time and
// address space that the kernel enforces. The app's own scans cannot foresee every way libxml2
// reads a malformed document, and some of those ways cost it time that grows with the square of
// the input; whatever the document, its reading ends within the bound, and past it the answer is
// the readers' own refusal. Only the size is checked here: every other check of the document
// (its encoding, the attributes on one element) runs in the helper, under its limits. Whatever
// ends a reading without an answer (a refusal, the helper's memory, its processor time, the time
// limit, a signal, an empty copy) is logged with its reason.
class HtmlReaderProcess {
public:
    using Limits = HtmlReaderLimits;

    // OfflineHtml::strip's answer, or its refusal when the helper passes its limits or fails.
    [[nodiscard]] static std::optional<QByteArray> strip(const QByteArray& html, const Limits& limits = {});
    // HtmlSanitizer::sanitize's answer, or its refusal when the helper passes its limits or fails.
    [[nodiscard]] static std::optional<QString> sanitize(const QByteArray& html, const Limits& limits = {});
};

}  // namespace common
