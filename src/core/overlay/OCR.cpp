#include "overlay/OCR.h"

#include "platform/Services.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <algorithm>
#include <string>

namespace {

struct Outcome {
    std::vector<platform::RecognizedLine> lines;
    std::optional<std::string> error;
};

}  // namespace

QCoro::Task<QString> OCR::recognizeText(QImage image, std::optional<DocumentBody::Region> region) {
    platform::TextRecognizer* recognizer = &platform::Services::instance().textRecognizer();
    // A future carries only QException subclasses across threads, so the error rides along.
    // The future is a named local: g++ 12 destroys a capturing lambda twice when it is a
    // temporary of the co_await expression.
    QFuture<Outcome> recognition = QtConcurrent::run([recognizer, image] {
        try {
            return Outcome{recognizer->recognize(image), std::nullopt};
        } catch (const platform::TextRecognitionError& error) {
            return Outcome{{}, std::string(error.what())};
        }
    });
    Outcome outcome = co_await recognition;
    if (outcome.error) throw platform::TextRecognitionError(*outcome.error);
    co_return joinLines(std::move(outcome.lines), region);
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
