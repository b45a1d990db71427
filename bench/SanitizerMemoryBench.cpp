// Memory of the HTML sanitiser over a converted document of a given size, in the shape the
// office suite writes (a class style sheet, then paragraphs of classed spans).
// Usage: sanitizer_memory_bench <MiB>; run once per size, so each peak is the process's own:
//   for n in 8 64; do build/bin/sanitizer_memory_bench $n; done
#include "common/HtmlSanitizer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

qint64 residentNow() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

qint64 residentPeak() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

QByteArray suiteLikeHtml(qint64 bytes) {
    const QByteArray head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
        "<style>.P1 { text-align: left } .T1 { font-weight: bold } .T2 { font-style: italic }</style>"
        "</head><body>";
    const QByteArray paragraph =
        "<p class=\"P1\"><span class=\"T1\">Rivers</span> and <span class=\"T2\">deltas</span> shape "
        "the coast, <span class=\"T1\">year</span> after year.</p>\n";
    const QByteArray tail = "</body></html>";
    QByteArray html;
    html.reserve(bytes + paragraph.size() + tail.size());
    html += head;
    while (html.size() + paragraph.size() + tail.size() <= bytes) html += paragraph;
    html += tail;
    return html;
}

}  // namespace

int main(int argc, char** argv) {
    const qint64 mebibytes = argc > 1 ? std::atoll(argv[1]) : 8;
    const QByteArray html = suiteLikeHtml(mebibytes << 20);
    const qint64 before = residentNow();
    const qint64 peakBefore = residentPeak();
    QElapsedTimer clock;
    clock.start();
    const std::optional<QString> sanitized = common::HtmlSanitizer::sanitize(html);
    const qint64 elapsed = clock.elapsed();
    const qint64 peak = residentPeak();
    const double input = double(html.size());
    std::printf("input %.1f MiB: %s, output %.1f Mi characters, %lld ms; peak above the input %.0f MiB "
                "(%.1f x the input); process peak %.0f MiB (before: %.0f MiB)\n",
                input / (1 << 20), sanitized ? "sanitised" : "refused",
                sanitized ? double(sanitized->size()) / (1 << 20) : 0.0, static_cast<long long>(elapsed),
                double(peak - before) / (1 << 20), double(peak - before) / input, double(peak) / (1 << 20),
                double(peakBefore) / (1 << 20));
    return 0;
}
