// "recognizeImageText" holds a bounded amount of picture: a size per image and a number of
// images at once.
#include "Wait.h"
#include "app/ShellBridge.h"
#include "platform/Services.h"
#include "platform/TextRecognizer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using testsupport::waitUntil;

// Holds every recognition until released, and counts them.
class GatedRecognizer final : public platform::TextRecognizer {
public:
    std::vector<platform::RecognizedLine> recognize(const QImage& image) override {
        ++started;
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
        return {{QStringLiteral("%1x%2").arg(image.width()).arg(image.height()), QRectF(0, 0, 1, 1)}};
    }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    std::atomic<int> started{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

QString dataUrl(int width, int height) {
    QImage picture(width, height, QImage::Format_Mono);
    picture.fill(1);
    QByteArray png;
    QBuffer buffer(&png);
    picture.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

struct Answer {
    bool done = false;
    QJsonValue result;
    QString error;
};

TEST(ImageTextBounds, RefusesHugePicturesAndMoreThanThreeAtOnce) {
    auto recognizer = std::make_unique<GatedRecognizer>();
    GatedRecognizer* gate = recognizer.get();
    platform::Services::instance().setTextRecognizer(std::move(recognizer));
    ImageTextHandler handler;
    const auto ask = [&handler](const QString& url) {
        auto answer = std::make_shared<Answer>();
        handler.handle(QJsonValue(url), [answer](const QJsonValue& result, const QString& error) {
            *answer = {true, result, error};
        });
        return answer;
    };

    // Past the pixel bound by one column: refused from its header, never decoded or read.
    const auto huge = ask(dataUrl(6001, 4000));
    ASSERT_TRUE(huge->done);
    EXPECT_EQ(huge->error, QStringLiteral("unreadable_image"));

    // Three at once are taken (the largest allowed among them); a fourth is refused at once.
    const auto largest = ask(dataUrl(6000, 4000));
    const auto second = ask(dataUrl(40, 20));
    const auto third = ask(dataUrl(30, 20));
    EXPECT_EQ(handler.inFlight(), 3);
    const auto fourth = ask(dataUrl(20, 20));
    ASSERT_TRUE(fourth->done);
    EXPECT_EQ(fourth->error, QStringLiteral("unreadable_image"));
    EXPECT_FALSE(largest->done);

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return largest->done && second->done && third->done; }));
    EXPECT_EQ(largest->result.toString(), QStringLiteral("6000x4000"));
    EXPECT_EQ(second->result.toString(), QStringLiteral("40x20"));
    EXPECT_EQ(handler.inFlight(), 0);
    EXPECT_EQ(gate->started.load(), 3);

    // Room again once they are answered.
    const auto later = ask(dataUrl(10, 10));
    ASSERT_TRUE(waitUntil([&] { return later->done; }));
    EXPECT_EQ(later->result.toString(), QStringLiteral("10x10"));
    platform::Services::instance().setTextRecognizer(platform::makeTesseractRecognizer());
}

}  // namespace
