// CPU time of the two HTML readers on the inputs that once cost them quadratic time: a style
// sheet full of comments, and one element carrying many attributes, each beside a plain document
// of the same size so that the ratio shows whether the cost follows the input.
// Usage: html_readers_bench comments <KiB>      the sanitiser over a sheet of that size
//        html_readers_bench attributes <count>  both readers over one element with that many
//        html_readers_bench elements <MiB>      both readers over many elements at the limit
#include "BenchClock.h"
#include "common/HtmlParsing.h"
#include "common/HtmlSanitizer.h"
#include "common/OfflineHtml.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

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
    } else {
        std::fprintf(stderr, "usage: html_readers_bench comments <KiB> | attributes <count> | elements <MiB>\n");
        return 2;
    }
    return 0;
}
