// Image to prose on a rendered 1920×1080 word-processor screenshot: our pipeline (grayscale,
// bands cut at blank rows, warm parallel engines, then prose extraction) against one plain
// Tesseract pass over the whole colour image. Prints medians, their ratio and the character
// error rate of each. Usage: recognition_bench [runs] [width height]; pin cores with taskset.
#include "DocumentScreenshot.h"

#include "overlay/DocumentBody.h"
#include "overlay/OCR.h"
#include "platform/OpenMP.h"
#include "platform/Services.h"
#include "platform/TextRecognizer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Measured {
    double medianMs;
    QString prose;
};

Measured measure(int runs, const std::function<QString()>& run) {
    run();  // warm-up, not counted
    std::vector<double> times;
    QString prose;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        prose = run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return {median(times), prose};
}

}  // namespace

int main(int argc, char** argv) {
    platform::ensureSingleThreadedOpenMP(argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QSize size = argc > 3 ? QSize(std::atoi(argv[2]), std::atoi(argv[3])) : QSize(1920, 1080);
    const testsupport::DocumentScreenshot shot = testsupport::renderDocumentScreenshot(size);

    platform::TextRecognizer& recognizer = platform::Services::instance().textRecognizer();
    recognizer.prepare();
    const Measured pipeline = measure(runs, [&] {
        return DocumentBody::clean(OCR::joinLines(recognizer.recognize(shot.image), std::nullopt));
    });

    tesseract::TessBaseAPI plain;
    if (plain.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        std::fprintf(stderr, "tesseract could not start\n");
        return 1;
    }
    plain.SetPageSegMode(tesseract::PSM_AUTO);
    const QImage colour = shot.image.convertToFormat(QImage::Format_RGB888);
    const Measured baseline = measure(runs, [&] {
        plain.SetImage(colour.constBits(), colour.width(), colour.height(), 3, int(colour.bytesPerLine()));
        std::unique_ptr<char[]> text(plain.GetUTF8Text());
        return DocumentBody::clean(QString::fromUtf8(text.get()));
    });

    const double pipelineCer = testsupport::characterErrorRate(pipeline.prose, shot.essay);
    const double baselineCer = testsupport::characterErrorRate(baseline.prose, shot.essay);
    std::printf("image %dx%d, %d runs, %d threads, OMP_THREAD_LIMIT=%s\n", size.width(), size.height(), runs,
                QThread::idealThreadCount(), std::getenv("OMP_THREAD_LIMIT"));
    std::printf("pipeline (gray, bands, warm engines): median %8.1f ms  CER %.2f%%\n", pipeline.medianMs,
                pipelineCer * 100);
    std::printf("baseline (one pass, colour, auto)   : median %8.1f ms  CER %.2f%%\n", baseline.medianMs,
                baselineCer * 100);
    std::printf("ratio pipeline/baseline: %.2f\n", pipeline.medianMs / baseline.medianMs);
    if (std::getenv("BENCH_SHOW_TEXT")) {
        std::printf("--- pipeline prose ---\n%s\n--- baseline prose ---\n%s\n", qPrintable(pipeline.prose),
                    qPrintable(baseline.prose));
    }
    return 0;
}
