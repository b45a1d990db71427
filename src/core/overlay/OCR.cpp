#include "overlay/OCR.h"

#include "platform/Services.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <algorithm>
#include <string>

namespace {

struct Outcome {
    std::vector<platform::RecognizedLine> lines;
    std::optional<std::string> error;
};

// Recognition runs on threads of its own: it can take seconds, and Qt draws (smooth scaling of
// pictures) on its global pool from the UI thread, which would wait for a recognition holding the
// global pool's only thread on a one-processor computer.
QThreadPool& recognitionThreads() {
    static QThreadPool threads;
    [[maybe_unused]] static const bool bounded = [] {
        threads.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return true;
    }();
    return threads;
}

QCoro::Task<std::vector<platform::RecognizedLine>> recognizeLines(QImage image) {
    platform::TextRecognizer* recognizer = &platform::Services::instance().textRecognizer();
    // A future carries only QException subclasses across threads, so the error rides along.
    // The future is a named local: g++ 12 destroys a capturing lambda twice when it is a
    // temporary of the co_await expression.
    QFuture<Outcome> recognition = QtConcurrent::run(&recognitionThreads(), [recognizer, image] {
        try {
            return Outcome{recognizer->recognize(image), std::nullopt};
        } catch (const platform::TextRecognitionError& error) {
            return Outcome{{}, std::string(error.what())};
        }
    });
    Outcome outcome = co_await recognition;
    if (outcome.error) throw platform::TextRecognitionError(*outcome.error);
    co_return std::move(outcome.lines);
}

}  // namespace

QCoro::Task<QString> OCR::recognizeText(QImage image, std::optional<DocumentBody::Region> region) {
    co_return joinLines(co_await recognizeLines(std::move(image)), region);
}

QCoro::Task<QString> OCR::recognizeTextByColumn(QImage image) {
    co_return joinLinesByColumn(co_await recognizeLines(std::move(image)));
}

QString OCR::joinLinesByColumn(std::vector<platform::RecognizedLine> lines) {
    // Top first (the origin is at the bottom), so that a block's lines are found in order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const platform::RecognizedLine& a, const platform::RecognizedLine& b) {
                         return a.box.center().y() > b.box.center().y();
                     });
    const size_t n = lines.size();
    std::vector<size_t> block(n);
    for (size_t i = 0; i < n; ++i) block[i] = i;
    const auto find = [&](size_t i) {
        while (block[i] != i) i = block[i] = block[block[i]];
        return i;
    };
    for (size_t i = 0; i < n; ++i) {
        const QRectF& a = lines[i].box;
        for (size_t j = i + 1; j < n; ++j) {
            const QRectF& b = lines[j].box;
            // Columns shared: the two lines overlap across.
            const double across = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
            if (across <= 0) continue;
            // Close below: a gap of less than two line heights (a paragraph break included).
            const double gap = std::max(a.top(), b.top()) - std::min(a.bottom(), b.bottom());
            if (gap > 2.0 * std::max(a.height(), b.height())) continue;
            block[find(j)] = find(i);
        }
    }
    // Blocks in the order of their first (top) line; ties from the left.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::vector<size_t> firstOfBlock(n, n);
    for (size_t i = 0; i < n; ++i) {
        const size_t root = find(i);
        if (firstOfBlock[root] == n) firstOfBlock[root] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const size_t firstA = firstOfBlock[find(a)];
        const size_t firstB = firstOfBlock[find(b)];
        if (firstA != firstB) {
            const QRectF& boxA = lines[firstA].box;
            const QRectF& boxB = lines[firstB].box;
            if (boxA.center().y() != boxB.center().y()) return boxA.center().y() > boxB.center().y();
            if (boxA.left() != boxB.left()) return boxA.left() < boxB.left();
            return firstA < firstB;
        }
        return a < b;
    });
    QStringList texts;
    texts.reserve(qsizetype(n));
    for (const size_t i : order) texts.append(lines[i].text);
    return texts.join(u'\n');
}

QString OCR::joinLines(std::vector<platform::RecognizedLine> lines,
                       const std::optional<DocumentBody::Region>& region) {
    if (region) {
        std::erase_if(lines, [&](const platform::RecognizedLine& line) {
            const QPointF centre = line.box.center();
            return !(region->minX <= centre.x() && centre.x() <= region->maxX && region->minY <= centre.y() &&
                     centre.y() <= region->maxY);
        });
    }
    // Top first: the origin is at the bottom. No tie-break, so equal centres keep their order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const platform::RecognizedLine& a, const platform::RecognizedLine& b) {
                         return a.box.center().y() > b.box.center().y();
                     });
    QStringList texts;
    texts.reserve(qsizetype(lines.size()));
    for (const platform::RecognizedLine& line : lines) texts.append(line.text);
    return texts.join(u'\n');
}
