// CPU time of the two HTML readers on the inputs that once cost them quadratic time: a style
// sheet full of comments, and one element carrying many attributes, each beside a plain document
// of the same size so that the ratio shows whether the cost follows the input.
// Usage: html_readers_bench comments <KiB>      the sanitiser over a sheet of that size
//        html_readers_bench attributes <count>  both readers over one element with that many
//        html_readers_bench elements <MiB>      both readers over many elements at the limit
//        html_readers_bench prefixed [<s>]      both readers, bounded in their helper, over one
//            element of many attributes behind each markup that the attribute count reads
//            otherwise than libxml2, 128 KiB to 4 MiB; with <s>, also in this process as the
//            app once read them, each reading stopped after <s> s of processor time
//        html_readers_bench commented [<s>]  the attribute count and the stripper in its helper
//            over drafts of paragraphs each followed by a review comment (1, 2, 4, 16 MiB) and
//            over 14.5 MiB of list items whose bullets sit in conditional comments; with <s>,
//            the attribute count stops after <s> s of processor time
#include "BenchClock.h"
#include "common/HtmlParsing.h"
#include "common/HtmlReaderProcess.h"
#include "common/HtmlSanitizer.h"
#include "common/OfflineHtml.h"

#include <QByteArray>
#include <QFileInfo>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace {

double cpuMs(const std::function<void()>& work) {
    const double start = bench::processCpuMs();
    work();
    return bench::processCpuMs() - start;
}

QByteArray plainDocument(qsizetype bytes) {
    QByteArray html = "<html><body>";
    while (html.size() < bytes) html += "<p class=\"T1\">Rivers and deltas shape the coast.</p>\n";
    return html + "</body></html>";
}

void report(const char* what, const QByteArray& input, const std::function<bool(const QByteArray&)>& read) {
    bool accepted = false;
    const double ms = cpuMs([&] { accepted = read(input); });
    const QByteArray plain = plainDocument(input.size());
    const double plainMs = cpuMs([&] { read(plain); });
    std::printf("%-34s %9.1f KiB %10.1f ms  (%s)   plain document of that size %8.1f ms   ratio %.1f\n", what,
                double(input.size()) / 1024, ms, accepted ? "accepted" : "refused", plainMs,
                plainMs > 0 ? ms / plainMs : 0.0);
}

bool sanitizes(const QByteArray& html) { return common::HtmlSanitizer::sanitize(html).has_value(); }
bool strips(const QByteArray& html) { return common::OfflineHtml::strip(html).has_value(); }

double childrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The reading in a child of this process with `capSeconds` of processor time, as the app once
// read: its processor time, or a negative number when the cap ended it.
double inProcessMs(const std::function<bool(const QByteArray&)>& read, const QByteArray& html, int capSeconds,
                   bool& accepted) {
    const double before = childrenCpuMs();
    const pid_t child = fork();
    if (child == 0) {
        const rlimit cap{rlim_t(capSeconds), rlim_t(capSeconds) + 1};
        setrlimit(RLIMIT_CPU, &cap);
        _exit(read(html) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    accepted = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return WIFEXITED(status) ? childrenCpuMs() - before : -1;
}

// The markups the attribute count reads otherwise than libxml2; each ends inside the start tag
// whose attributes follow.
const QByteArray prefixes[] = {
    QByteArray("<?. <p a b c"),
    QByteArray("<!--><script>--><q o"),
    QByteArray("<!--\0<script>--><s x", 20),
    QByteArray("<?x\0<style><K a", 15),
    QByteArray("<<!DOCTYPE></d<t b"),
};

QByteArray prefixedDocument(const QByteArray& prefix, qsizetype bytes) {
    QByteArray html = prefix;
    for (int i = 0; html.size() < bytes - 3; ++i) html += " a" + QByteArray::number(i);
    return html + ">x";
}

QString printable(const QByteArray& prefix) {
    QString text = QString::fromLatin1(prefix);
    text.replace(QChar(u'\0'), QLatin1String("\\0"));
    return text;
}

void prefixed(const char* self, int capSeconds) {
    common::HtmlReaderProcess::Limits limits;
    limits.program =
        QFileInfo(QString::fromLocal8Bit(self)).absolutePath() + QStringLiteral("/OrvantaHtmlReader");
    const std::function<bool(const QByteArray&)> bounded[] = {
        [&](const QByteArray& html) { return common::HtmlReaderProcess::strip(html, limits).has_value(); },
        [&](const QByteArray& html) { return common::HtmlReaderProcess::sanitize(html, limits).has_value(); },
    };
    const std::function<bool(const QByteArray&)> inProcess[] = {strips, sanitizes};
    const char* names[] = {"stripper", "sanitiser"};
    // What the helper costs an ordinary draft: its start, the pipes and its end.
    for (const qsizetype kib : {16, 256}) {
        const QByteArray html = plainDocument(kib * 1024);
        for (int reader = 0; reader < 2; ++reader) {
            std::vector<double> helper;
            std::vector<double> own;
            for (int run = 0; run < 20; ++run) {
                auto start = std::chrono::steady_clock::now();
                bounded[reader](html);
                helper.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count());
                start = std::chrono::steady_clock::now();
                inProcess[reader](html);
                own.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count());
            }
            std::printf("plain draft %5lld KiB  %-9s  median wall: in the helper %6.1f ms, here %6.1f ms\n",
                        static_cast<long long>(kib), names[reader], bench::median(helper), bench::median(own));
        }
    }
    for (const QByteArray& prefix : prefixes) {
        for (const qsizetype kib : {128, 256, 512, 1024, 2048, 4096}) {
            const QByteArray html = prefixedDocument(prefix, kib * 1024);
            for (int reader = 0; reader < 2; ++reader) {
                std::printf("%-24s %5lld KiB  %-9s", qPrintable(printable(prefix)),
                            static_cast<long long>(kib), names[reader]);
                const double cpuBefore = childrenCpuMs() + bench::processCpuMs();
                const auto start = std::chrono::steady_clock::now();
                const bool accepted = bounded[reader](html);
                const double wall =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
                std::printf("  bounded %8.0f ms wall %8.0f ms cpu (%s)", wall,
                            childrenCpuMs() + bench::processCpuMs() - cpuBefore,
                            accepted ? "read" : "refused");
                if (capSeconds > 0) {
                    bool read = false;
                    const double ms = inProcessMs(inProcess[reader], html, capSeconds, read);
                    if (ms < 0) {
                        std::printf("   in this process > %d s", capSeconds);
                    } else {
                        std::printf("   in this process %8.0f ms (%s)", ms, read ? "read" : "refused");
                    }
                }
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    }
}

// Paragraphs, each followed by a reviewer's comment, to `bytes`.
QByteArray commentedDraft(qsizetype bytes) {
    QByteArray html = "<html><body>\n";
    while (html.size() < bytes)
        html += "<p>Rivers and deltas shape the coast over centuries of flooding.</p>"
                "<!-- reviewer: cite the survey here -->\n";
    return html + "</body></html>\n";
}

// A word processor's filtered HTML: `items` list items whose bullets sit in conditional
// comments, padded with text to `bytes`.
QByteArray conditionalList(qsizetype bytes, int items) {
    const QByteArray bullet =
        "<p class=MsoListParagraph><!--[if !supportLists]--><span style='font-family:Symbol'>&middot;"
        "<span style='font:7.0pt \"Times New Roman\"'>&nbsp;&nbsp; </span></span><!--[endif]-->";
    const qsizetype text = std::max<qsizetype>(bytes / items - bullet.size() - 6, 1);
    const QByteArray item = bullet + QByteArray("Delta sediment ").repeated(text / 15 + 1).left(text) + "</p>\n";
    return "<html><body>\n" + item.repeated(items) + "</body></html>\n";
}

void commented(const char* self, int capSeconds) {
    common::HtmlReaderProcess::Limits limits;
    limits.program =
        QFileInfo(QString::fromLocal8Bit(self)).absolutePath() + QStringLiteral("/OrvantaHtmlReader");
    struct Shape {
        QByteArray name;
        QByteArray html;
    };
    std::vector<Shape> shapes;
    for (const qsizetype mib : {1, 2, 4, 16}) {
        QByteArray html = commentedDraft(mib << 20);
        // The readers' limit is 16 MiB to the byte.
        html.truncate(std::min<qsizetype>(html.size(), common::OfflineHtml::maximumInputBytes));
        shapes.push_back({"commented draft " + QByteArray::number(mib) + " MiB", html});
    }
    shapes.push_back({"30000 conditional bullets 14.5 MiB", conditionalList(qsizetype(14.5 * (1 << 20)), 30000)});
    for (const Shape& shape : shapes) {
        std::printf("%-36s %8.1f KiB", shape.name.constData(), double(shape.html.size()) / 1024);
        const auto counts = [](const QByteArray& html) {
            const std::optional<QByteArray> text =
                common::html::utf8Document(html, common::OfflineHtml::maximumInputBytes);
            return text && common::html::mostAttributesOnOneElement(*text) <= common::html::maximumAttributes;
        };
        bool passed = false;
        const double scan = capSeconds > 0 ? inProcessMs(counts, shape.html, capSeconds, passed)
                                           : cpuMs([&] { passed = counts(shape.html); });
        if (scan < 0) {
            std::printf("  attribute count > %d s", capSeconds);
        } else {
            std::printf("  attribute count %8.1f ms cpu", scan);
        }
        const double cpuBefore = childrenCpuMs() + bench::processCpuMs();
        const auto start = std::chrono::steady_clock::now();
        const std::optional<QByteArray> copy = common::HtmlReaderProcess::strip(shape.html, limits);
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("  stripper bounded %8.0f ms wall %8.0f ms cpu (%s)\n", wall,
                    childrenCpuMs() + bench::processCpuMs() - cpuBefore,
                    copy ? (copy->isEmpty() ? "empty" : "read") : "refused");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "comments";
    const long long amount = argc > 2 ? std::atoll(argv[2]) : 0;
    if (std::strcmp(mode, "comments") == 0) {
        const qsizetype bytes = (amount > 0 ? amount : 2048) * 1024;
        QByteArray sheet;
        while (sheet.size() < bytes) sheet += "/* heading */ .T1 { font-weight: bold } /* body text */\n";
        report("style sheet with comments", "<html><head><style>" + sheet + "</style></head><body>x</body></html>",
               sanitizes);
    } else if (std::strcmp(mode, "attributes") == 0) {
        const long long count = amount > 0 ? amount : 160000;
        QByteArray element = "<p";
        for (long long i = 0; i < count; ++i) element += " a" + QByteArray::number(i) + "=\"1\"";
        const QByteArray html = "<html><body>" + element + ">x</p></body></html>";
        report("sanitiser, one element", html, sanitizes);
        report("stripper, one element", html, strips);
    } else if (std::strcmp(mode, "elements") == 0) {
        // The worst a document within the limits can do: every element at the attribute limit.
        const qsizetype bytes = (amount > 0 ? amount : 16) << 20;
        QByteArray element = "<b";
        for (int i = 0; i < common::html::maximumAttributes; ++i) element += " a" + QByteArray::number(i);
        element += ">x</b>";
        QByteArray html = "<html><body>";
        while (html.size() < bytes) html += element;
        html += "</body></html>";
        report("sanitiser, elements at the limit", html, sanitizes);
        report("stripper, elements at the limit", html, strips);
    } else if (std::strcmp(mode, "prefixed") == 0) {
        prefixed(argv[0], int(amount));
    } else if (std::strcmp(mode, "commented") == 0) {
        commented(argv[0], int(amount));
    } else {
        std::fprintf(stderr,
                     "usage: html_readers_bench comments <KiB> | attributes <count> | elements <MiB> | "
                     "prefixed [<s>] | commented [<s>]\n");
        return 2;
    }
    return 0;
}
