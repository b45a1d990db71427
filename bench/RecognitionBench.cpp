// Image to prose on a rendered 1920×1080 word-processor screenshot: our pipeline (grayscale,
// bands cut at blank rows, dark backgrounds inverted block by block, warm parallel engines,
// lines grouped by column, then prose extraction) against one plain Tesseract pass over the
// whole colour image. Prints medians, their ratio and the character error rate of each.
// Usage: recognition_bench [runs] [width height]; pin cores with taskset; BENCH_ENGINES=n sets
// the number of recognition engines.
//
// recognition_bench IMAGE EXPECTED.txt [IMAGE EXPECTED.txt …] runs the whole pipeline on each
// image file and prints its median time and the character error rate of its prose against
// the expected text (BENCH_RUNS sets the runs, 5 by default).
// recognition_bench --write-samples DIR writes rendered window screenshots (light, dark, a white
// page in a dark frame, comments, a sidebar, 2x) with their expected texts there, to feed it.
#include "BenchClock.h"
#include "DocumentScreenshot.h"

#include "overlay/DocumentBody.h"
#include "overlay/OCR.h"
#include "platform/OpenMP.h"
#include "platform/Services.h"
#include "platform/TextRecognizer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThread>

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Measured {
    double medianMs;
    double medianCpuMs;  // of every thread of the process: the work, whatever else the machine runs
    QString prose;
};

// Each function `runs` times after a warm-up, taking turns, so that a machine whose speed
// drifts during the measurement weighs on all of them alike.
std::vector<Measured> measure(int runs, const std::vector<std::function<QString()>>& functions) {
    const size_t n = functions.size();
    std::vector<std::vector<double>> times(n), cpu(n);
    std::vector<QString> prose(n);
    for (const auto& run : functions) run();  // warm-up, not counted
    for (int i = 0; i < runs; ++i) {
        for (size_t f = 0; f < n; ++f) {
            QElapsedTimer timer;
            timer.start();
            const double cpuBefore = bench::processCpuMs();
            prose[f] = functions[f]();
            cpu[f].push_back(bench::processCpuMs() - cpuBefore);
            times[f].push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::vector<Measured> measured;
    for (size_t f = 0; f < n; ++f)
        measured.push_back({bench::median(times[f]), bench::median(cpu[f]), prose[f]});
    return measured;
}

}  // namespace

QString pipelineProse(platform::TextRecognizer& recognizer, const QImage& image) {
    return DocumentBody::clean(OCR::joinLinesByColumn(recognizer.recognize(image)));
}

bool isNumber(const char* text) {
    char* end = nullptr;
    std::strtol(text, &end, 10);
    return end && *end == '\0' && end != text;
}

int benchImageFiles(int argc, char** argv) {
    if (argc % 2 == 0) {
        std::fprintf(stderr, "usage: recognition_bench IMAGE EXPECTED.txt [IMAGE EXPECTED.txt ...]\n");
        return 2;
    }
    const int runs = std::max(
        1, qEnvironmentVariableIntValue("BENCH_RUNS") ? qEnvironmentVariableIntValue("BENCH_RUNS") : 5);
    platform::TextRecognizer& recognizer = platform::Services::instance().textRecognizer();
    recognizer.prepare();
    std::printf("%d runs each, %d threads\n", runs, QThread::idealThreadCount());
    int failures = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        QImage image(QString::fromLocal8Bit(argv[i]));
        QFile expectedFile(QString::fromLocal8Bit(argv[i + 1]));
        if (image.isNull() || !expectedFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: cannot read the image or its expected text\n", argv[i]);
            ++failures;
            continue;
        }
        const QString expected = QString::fromUtf8(expectedFile.readAll()).trimmed();
        const Measured measured = measure(runs, {[&] { return pipelineProse(recognizer, image); }}).front();
        std::printf("%-40s %5dx%-5d median %8.1f ms (cpu %8.1f ms)  CER %6.2f%%\n", argv[i], image.width(),
                    image.height(), measured.medianMs, measured.medianCpuMs,
                    testsupport::characterErrorRate(measured.prose.trimmed(), expected) * 100);
        if (std::getenv("BENCH_SHOW_TEXT")) std::printf("%s\n", qPrintable(measured.prose));
    }
    return failures ? 1 : 0;
}

int writeSamples(const QString& folder) {
    using Theme = testsupport::DocumentLook::Theme;
    const struct {
        const char* name;
        testsupport::DocumentLook look;
        QSize size;
    } samples[] = {
        {"light", {}, QSize(1920, 1080)},
        {"dark", {Theme::dark}, QSize(1920, 1080)},
        {"white-page-dark-frame", {Theme::darkFrame}, QSize(1920, 1080)},
        {"comments", {Theme::light, true}, QSize(1920, 1080)},
        {"sidebar", {Theme::light, false, true}, QSize(1920, 1080)},
        {"twice-the-density", {Theme::light, true, false, 2}, QSize(1440, 900)},
    };
    QDir().mkpath(folder);
    for (const auto& sample : samples) {
        const testsupport::DocumentScreenshot shot =
            testsupport::renderDocumentScreenshot(sample.size, sample.look);
        const QString base = folder + u'/' + QString::fromLatin1(sample.name);
        QFile expected(base + QStringLiteral(".txt"));
        if (!shot.image.save(base + QStringLiteral(".png")) || !expected.open(QIODevice::WriteOnly)) return 1;
        expected.write(shot.essay.toUtf8());
        std::printf("%s.png %s.txt\n", qPrintable(base), qPrintable(base));
    }
    return 0;
}

int main(int argc, char** argv) {
    platform::ensureSingleThreadedOpenMP(argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    // BENCH_ENGINES sets the size of the engine pool (by default the app's own choice).
    if (const char* engines = std::getenv("BENCH_ENGINES"))
        platform::Services::instance().setTextRecognizer(
            platform::makeTesseractRecognizer(std::atoi(engines)));
    if (argc == 3 && std::strcmp(argv[1], "--write-samples") == 0)
        return writeSamples(QString::fromLocal8Bit(argv[2]));
    if (argc > 1 && !isNumber(argv[1])) return benchImageFiles(argc, argv);

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QSize size = argc > 3 ? QSize(std::atoi(argv[2]), std::atoi(argv[3])) : QSize(1920, 1080);
    const testsupport::DocumentScreenshot shot = testsupport::renderDocumentScreenshot(size);

    platform::TextRecognizer& recognizer = platform::Services::instance().textRecognizer();
    recognizer.prepare();
    tesseract::TessBaseAPI plain;
    if (plain.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        std::fprintf(stderr, "tesseract could not start\n");
        return 1;
    }
    plain.SetPageSegMode(tesseract::PSM_AUTO);
    const QImage colour = shot.image.convertToFormat(QImage::Format_RGB888);
    const std::vector<Measured> measured =
        measure(runs, {[&] { return pipelineProse(recognizer, shot.image); },
                       [&] {
                           // Tesseract as it comes, libgomp's parallel regions and all.
                           platform::setOpenMPRegionsInline(false);
                           plain.SetImage(colour.constBits(), colour.width(), colour.height(), 3,
                                          int(colour.bytesPerLine()));
                           std::unique_ptr<char[]> text(plain.GetUTF8Text());
                           platform::setOpenMPRegionsInline(true);
                           return DocumentBody::clean(QString::fromUtf8(text.get()));
                       }});
    const Measured& pipeline = measured[0];
    const Measured& baseline = measured[1];

    const double pipelineCer = testsupport::characterErrorRate(pipeline.prose, shot.essay);
    const double baselineCer = testsupport::characterErrorRate(baseline.prose, shot.essay);
    std::printf("image %dx%d, %d runs, %d threads, OMP_THREAD_LIMIT=%s\n", size.width(), size.height(), runs,
                QThread::idealThreadCount(), std::getenv("OMP_THREAD_LIMIT"));
    std::printf("pipeline (gray, blocks, warm engines): median %8.1f ms (cpu %8.1f ms)  CER %.2f%%\n",
                pipeline.medianMs, pipeline.medianCpuMs, pipelineCer * 100);
    std::printf("baseline (one pass, colour, auto)    : median %8.1f ms (cpu %8.1f ms)  CER %.2f%%\n",
                baseline.medianMs, baseline.medianCpuMs, baselineCer * 100);
    std::printf("ratio pipeline/baseline: %.2f (cpu %.2f)\n", pipeline.medianMs / baseline.medianMs,
                pipeline.medianCpuMs / baseline.medianCpuMs);
    if (std::getenv("BENCH_SHOW_TEXT")) {
        std::printf("--- pipeline prose ---\n%s\n--- baseline prose ---\n%s\n", qPrintable(pipeline.prose),
                    qPrintable(baseline.prose));
    }
    return 0;
}
