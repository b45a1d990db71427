/*
 * Builds a feedback engine whose surroundings are lambdas over the fixture's fields, so a test
 * scripts the inputs and reads back what the engine did. A test queues images and recognised
 * texts, starts a check and waits for its finish signal. The engine's request goes to the fake
 * service, for which streamOf and tipJson shape an answer. Queues are consumed from the front and
 * calls are logged in order. The engine has to be destroyed before the service and the fields that
 * its callbacks use.
 */
#pragma once

// A feedback engine on fake screen reading, speech and desktop, streaming from the fake service.
#include "FakeOrvantaService.h"
#include "Wait.h"
#include "appcore/AppSettings.h"
#include "common/UserDefaults.h"
#include "overlay/AccessibilityTextExtractor.h"
#include "overlay/DocumentBody.h"
#include "overlay/FeedbackEngine.h"
#include "overlay/UsageStore.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <qcorotimer.h>

#include <chrono>
#include <deque>
#include <memory>
#include <thread>

namespace enginetest {

using testsupport::FakeOrvantaService;
using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// Three long lines, each closed by a full stop, so the cleaning step keeps them as one run and the
// prose check accepts them.
inline const QString essay = QStringLiteral(
    "The printing press changed how ideas travelled across Europe in the fifteenth century.\n"
    "Books that once took months to copy by hand could now be made in days by a small workshop.\n"
    "This essay argues that cheaper books widened literacy, although access stayed uneven for decades.");

// Server-sent events of a streamed answer, cut into pieces that split words and lines.
inline std::vector<QByteArray> streamOf(const QString& answer, int pieces = 3,
                                        std::optional<std::pair<int, int>> usage = {}) {
    // The input token count goes out as a chunk of its own, ahead of the stream that is cut up
    // below.
    std::vector<QByteArray> chunks;
    if (usage) {
        chunks.push_back(
            QByteArray("data: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":") +
            QByteArray::number(usage->first) + "}}}\n\n");
    }
    // The lower bound of 1 keeps the loop advancing when the answer is shorter than pieces, where
    // the division gives 0. Rounding down can add an event: 10 characters in 3 pieces give a step
    // of 3 and four events. pieces must be at least 1.
    const qsizetype step = std::max<qsizetype>(1, answer.size() / pieces);
    QByteArray all;
    for (qsizetype at = 0; at < answer.size(); at += step) {
        const QJsonObject event{
            {"type", "content_block_delta"},
            {"delta", QJsonObject{{"type", "text_delta"}, {"text", answer.mid(at, step)}}}};
        all += "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
    }
    // The output count follows the text and precedes the end marker; unlike the input count, it is
    // part of the stream that gets cut.
    if (usage) {
        all += QByteArray("data: {\"type\":\"message_delta\",\"usage\":{\"output_tokens\":") +
               QByteArray::number(usage->second) + "}}\n\n";
    }
    all += "data: [DONE]\n\n";
    // Cut the byte stream itself, so events arrive split across chunks.
    const qsizetype cut = std::max<qsizetype>(1, all.size() / (pieces + 1));
    // The cut ignores event borders and can also fall inside a multi-byte UTF-8 character. With
    // 103 bytes and 3 pieces, cut is 25 and five chunks result, the last of 3 bytes.
    for (qsizetype at = 0; at < all.size(); at += cut) chunks.push_back(all.mid(at, cut));
    return chunks;
}

// Without withFix, the quote and the revision are left out, but the "fix" advice stays in the
// object.
inline QString tipJson(const QString& subject = QStringLiteral("history"),
                       const QString& confidence = QStringLiteral("high"), bool withFix = true) {
    QJsonObject tip{{"subject", subject},
                    {"confidence", confidence},
                    {"problem", "The claim about literacy is stated but not backed by evidence."},
                    {"section", "Thesis"},
                    {"fix", "Add one statistic or source that shows literacy rising."}};
    if (withFix) {
        // Repeats the second line of essay word for word, so change both together if the quote is
        // to be found in the text.
        tip.insert(
            "quote",
            "Books that once took months to copy by hand could now be made in days by a small workshop.");
        tip.insert("revision", "Printed books, which once took months to copy by hand, took days to make.");
    }
    return QString::fromUtf8(QJsonDocument(tip).toJson(QJsonDocument::Compact));
}

// The default white page passes the fixture's blank check; a page filled with Qt::black is
// reported as blank.
inline QImage page(int width = 800, int height = 600, QColor color = Qt::white) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class FeedbackEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_service = std::make_unique<FakeOrvantaService>();
        // The service is set up before the engine is built, so the engine finds the fake in place
        // from its first moment.
        m_service->trustInQtDefaultConfiguration();
        m_service->becomeBaseUrl();
        // The settings object is shared by the whole process, so both values are set again here
        // rather than inherited from an earlier test.
        AppSettings::shared().setSpokenTipsEnabled(true);
        AppSettings::shared().setSubject(CoachingSubject::general);
        m_engine =
            std::make_unique<FeedbackEngine>(AppSettings::shared(), UsageStore::shared(), collaborators());
    }
    void TearDown() override {
        // Fields declared after m_engine would be destroyed before it if this were left to the
        // destructor, while its callbacks still point to them.
        m_engine.reset();
        m_service.reset();
        // Removes the stored override so that it does not carry over into the next test.
        common::UserDefaults::remove(QStringLiteral("ShellBaseURLOverride"));
    }

    FeedbackEngine::Collaborators collaborators() {
        FeedbackEngine::Collaborators c;
        // Keeps the trigger instead of registering a key; a test presses the hotkey by calling
        // m_hotkey.
        c.startHotkey = [this](QObject*, std::function<void()> trigger) { m_hotkey = std::move(trigger); };
        c.accessibilityTrusted = [] { return true; };
        c.frontmostApp = [this] {
            ++m_frontQueries;
            return m_front;
        };
        c.ownPid = [] { return qint64(1); };
        // An application with a pid runs until m_quitPid names that pid. One without a pid is
        // judged by its window, which counts as gone once its id is in m_closedWindows.
        c.isRunning = [this](const RunningApp& app) {
            return app.pid ? app.pid != m_quitPid : !m_closedWindows.contains(app.windowId);
        };
        c.observeActivation = [this](QObject*, std::function<void(const RunningApp&)> handler) {
            m_activated = std::move(handler);
        };
        c.capture = [this](bool preferDisplay, std::optional<qint64> pid,
                           std::optional<quint32> windowId) -> QCoro::Task<std::optional<QImage>> {
            // Logged before the delay, so a test can see a capture that is still under way.
            m_captures.push_back({preferDisplay, pid});
            m_capturedWindows.push_back(windowId);
            if (m_captureDelayMs > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(m_captureDelayMs));
            // An empty queue and a queued nullopt both mean a failed capture; the queued form lets
            // a failure fall between two images.
            if (m_images.empty()) co_return std::nullopt;
            std::optional<QImage> next = m_images.front();
            m_images.pop_front();
            co_return next;
        };
        c.followWindow = [this](std::optional<quint32> windowId) { m_followed.push_back(windowId); };
        // Looks at the top left pixel alone, which is enough for the single-colour images from
        // page.
        c.isLikelyBlank = [](const QImage& image) { return image.pixelColor(0, 0) == QColor(Qt::black); };
        c.recognizeText = [this](QImage image) -> QCoro::Task<QString> {
            m_recognizedSizes.push_back(image.size());
            if (!m_recognitionFailures.empty()) {
                const std::exception_ptr failure = m_recognitionFailures.front();
                // Popped before the throw, which leaves the function. With one failure and one
                // text queued, the first call throws and the second returns the text.
                m_recognitionFailures.pop_front();
                std::rethrow_exception(failure);
            }
            if (m_texts.empty()) throw std::runtime_error("nothing to read");
            const QString text = m_texts.front();
            m_texts.pop_front();
            co_return text;
        };
        c.cleanText = [](const QString& text) { return DocumentBody::clean(text); };
        c.looksLikeProse = [](const QString& text) {
            return AccessibilityTextExtractor::looksLikeProse(text);
        };
        c.isBrowser = [this](const std::optional<RunningApp>&) { return m_browser; };
        c.syncWebSession = [this]() -> QCoro::Task<void> {
            ++m_syncs;
            // Makes the lambda a coroutine, which is how the Task it returns comes about.
            co_return;
        };
        c.loadSessionToken = [this] { return m_token; };
        c.launchOverlay = [this] {
            ++m_overlayLaunches;
            if (!m_waitForTipRequestAtLaunch) return;
            // Without turning the event loop: a request still waiting for this thread never comes.
            // The time limit is only a safety net for a loaded machine.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (m_service->requests("POST", QStringLiteral("/api/native/complete")).empty() &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Asked again after the loop, because the loop also ends on the time limit, and the
            // flag must then stay false.
            m_tipRequestInAtLaunch =
                !m_service->requests("POST", QStringLiteral("/api/native/complete")).empty();
        };
        // Resets go into the same list as spoken texts, so a test can check their order relative
        // to each other.
        c.resetSpeech = [this] { m_speech << QStringLiteral("<reset>"); };
        c.speak = [this](const QString& text, const QString&, int rate) {
            m_speech << text;
            m_rate = rate;
        };
        c.isSystemAudioSilent = [this]() -> QCoro::Task<bool> { co_return m_muted; };
        c.publishEvent = [this](const QString& title, const QString& detail) {
            m_events << title + " | " + detail;
        };
        return c;
    }

    void runCheck() {
        // Connected before checkNow, so a check that finishes within that call is counted too.
        FinishCounter finished(m_engine.get());
        m_engine->checkNow();
        // A failed ASSERT returns from runCheck alone; the calling test carries on.
        ASSERT_TRUE(waitUntil([&] { return finished.count > 0; }, 60000));
    }

    // Counts finished checks while it exists.
    struct FinishCounter {
        int count = 0;
        // Receiver of the connection: its destruction disconnects the lambda, which would
        // otherwise write to a counter that no longer exists.
        QObject context;
        explicit FinishCounter(FeedbackEngine* engine) {
            QObject::connect(engine, &FeedbackEngine::checkFinished, &context, [this] { ++count; });
        }
    };

    // Gives the body of the latest request. An empty object means that no request came or that its
    // body was not a JSON object.
    [[nodiscard]] QJsonObject lastCompletionBody() const {
        const auto requests = m_service->requests("POST", QStringLiteral("/api/native/complete"));
        return requests.empty() ? QJsonObject() : QJsonDocument::fromJson(requests.back().body).object();
    }

    std::unique_ptr<FakeOrvantaService> m_service;
    std::unique_ptr<FeedbackEngine> m_engine;
    std::function<void()> m_hotkey;
    std::function<void(const RunningApp&)> m_activated;
    // Set to nullopt to have no application in front.
    std::optional<RunningApp> m_front =
        RunningApp{qint64(42), QStringLiteral("libreoffice-writer"), QStringLiteral("libreoffice-writer"), 7};
    int m_frontQueries = 0;
    std::optional<qint64> m_quitPid;
    std::deque<std::optional<QImage>> m_images;
    std::deque<QString> m_texts;
    // Thrown by the next recognitions, ahead of any text.
    std::deque<std::exception_ptr> m_recognitionFailures;
    // Filled together with m_capturedWindows: entries at the same index describe the same capture.
    std::vector<std::pair<bool, std::optional<qint64>>> m_captures;
    std::vector<std::optional<quint32>> m_capturedWindows;
    QList<quint32> m_closedWindows;
    std::vector<std::optional<quint32>> m_followed;
    std::vector<QSize> m_recognizedSizes;
    // The answer given for whatever application is asked about; m_front has no influence on it.
    bool m_browser = false;
    int m_captureDelayMs = 0;
    int m_syncs = 0;
    // Set to nullopt to play a user without a stored session.
    std::optional<QString> m_token = QStringLiteral("session-token");
    int m_overlayLaunches = 0;
    // The overlay's launch waits for the tip request at the service.
    bool m_waitForTipRequestAtLaunch = false;
    bool m_tipRequestInAtLaunch = false;
    QStringList m_speech;
    // Rate of the latest spoken text; earlier rates are overwritten.
    int m_rate = 0;
    bool m_muted = false;
    QStringList m_events;
};

}  // namespace enginetest
