// The whole road of a feedback check on a real X server (xcb platform under Xvfb with a window
// manager): a writing application in its own process, Super+Return through XTest, the capture
// and Tesseract, the tip streamed from the fake service, and the overlay showing it.
#include "FakeOrvantaService.h"
#include "FakeSecretStore.h"
#include "Wait.h"
#include "WriterWindowProcess.h"
#include "X11TestDisplay.h"
#include "app/AppDelegate.h"
#include "appcore/AppSettings.h"
#include "appcore/KeyStore.h"
#include "overlay/FeedbackEngine.h"
#include "overlay/SentenceFixCard.h"
#include "overlay/UsageStore.h"
#include "platform/DesktopEntries.h"
#include "platform/Services.h"
#include "platform/WindowSystem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScreen>

namespace {

using testsupport::ScriptedReply;
using testsupport::waitUntil;

// Stands above the essay on the writer's page, so the capture meets text that is not part of the
// writing and that the request must leave out.
const QString toolbar = QStringLiteral(
    "File   Edit   View   Insert   Format   Tools   Help\n"
    "Normal text   Serif   17   B   I   U\n\n");
const QString essay = QStringLiteral(
    "Coral reefs cover less than one percent of the ocean floor, yet they shelter about a quarter of all "
    "marine species. Warmer water stresses the algae that live inside coral and give it food and colour. "
    "When the stress lasts for weeks the coral expels the algae and turns white, which scientists call "
    "bleaching. This essay argues that local protection can buy reefs time but cannot replace cuts in "
    "global emissions.");
// Repeats the essay's second sentence word for word. The sentence fix card needs a quote that is
// found in the captured text, so a change to one string has to be made in the other.
const QString quote =
    QStringLiteral("Warmer water stresses the algae that live inside coral and give it food and colour.");

// Writes the tip as one compact JSON object and sends that text in pieces, each as the text delta
// of its own server-sent event. The JSON can be parsed as a whole only once the last piece is in.
QByteArray tipEvents() {
    const QJsonObject tip{
        {"subject", "ess"},
        {"confidence", "medium"},
        {"problem", "The mechanism is clear, but the claim about emissions has no evidence yet."},
        {"section", "Argument"},
        {"fix", "Add one figure linking ocean warming to emissions."},
        {"quote", quote},
        {"revision", "Warmer water stresses the algae inside coral, which feed it and give it colour."}};
    const QString answer = QString::fromUtf8(QJsonDocument(tip).toJson(QJsonDocument::Compact));
    QByteArray all;
    // Cuts by characters of the QString, not by UTF-8 bytes. mid() returns the shorter rest at the
    // end, so 95 characters would give pieces of 40, 40 and 15.
    for (qsizetype at = 0; at < answer.size(); at += 40) {
        const QJsonObject event{{"type", "content_block_delta"},
                                {"delta", QJsonObject{{"type", "text_delta"}, {"text", answer.mid(at, 40)}}}};
        all += "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
    }
    return all + "data: [DONE]\n\n";
}

// The order matters: the fake service, the secret store and the settings are in place before the
// delegate exists, and the writer is in front with its page drawn before the keys are pressed,
// because the check captures what the screen shows then.
TEST(X11FeedbackRoad, SuperReturnInAWritingAppStreamsOneTipIntoTheOverlay) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    // The writer's page and the overlay beside it need a desktop-sized screen (scripts/test
    // starts Xvfb at 1920×1080).
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // The writer takes x from 60 to 960 and y from 60 to 760, so a width of 1400 leaves at least
    // 440 pixels beside it.
    ASSERT_GE(screen.width(), 1400) << "screen " << screen.width() << "x" << screen.height();
    ASSERT_GE(screen.height(), 850);

    testsupport::FakeOrvantaService service;
    service.trustInQtDefaultConfiguration();
    service.becomeBaseUrl();
    const QByteArray stream = tipEvents();
    std::vector<QByteArray> chunks;
    // The step is rounded up so that no more than five chunks result: 1003 bytes give a step of
    // 201, four full chunks and one of 199. The cuts ignore event borders, so an event may be
    // split between two chunks and has to be joined again by the reader.
    for (qsizetype at = 0; at < stream.size(); at += stream.size() / 5 + 1)
        chunks.push_back(stream.mid(at, stream.size() / 5 + 1));
    service.on("POST", "/api/native/complete", ScriptedReply::events(chunks, 60));

    // Has to come before the token is saved, so that the token lands in the fake store. The same
    // token is expected in the authorization header later.
    platform::Services::instance().setSecretStore(std::make_unique<testsupport::FakeSecretStore>());
    KeyStore::saveSessionToken(QStringLiteral("student-session"));
    AppSettings::shared().setSpokenTipsEnabled(false);
    // The store is shared and may already hold counts, so the end of the test compares with these.
    const qint64 requestsBefore = UsageStore::shared().requestCount();
    const qint64 weekTipsBefore = UsageStore::shared().thisWeekTips();

    testsupport::WriterWindowProcess writer(QStringLiteral("libreoffice-writer"), QRect(60, 60, 900, 700),
                                            toolbar + essay);
    ASSERT_NE(writer.windowId, 0u);

    auto delegate = std::make_unique<AppDelegate>();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(waitUntil([&] { return delegate->shellWindow()->isVisible(); }));

    // The window manager may still hand the focus to the shell window the app has just opened
    // (a loaded machine maps it late), so the writer is activated again until it stays in front.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!testsupport::x11::activateWindowAndWait(writer.windowId, 2000)) return false;
            // Activation on the X side is not enough: the app's own window system service has to
            // name the writer's process as the front application too. If either fails, waitUntil
            // tries again.
            const auto front = platform::Services::instance().windowSystem().frontmostApplication();
            return front && front->pid == writer.pid();
        },
        60000));
    ASSERT_TRUE(writer.waitUntilPageShown());
    testsupport::x11::pressChord({testsupport::x11::keySuperL, testsupport::x11::keyReturn});

    FeedbackEngine& engine = delegate->engine();
    // Waits for a tip and nothing else. If the check ends in an error, the wait runs out and the
    // message shows the stage it stopped in.
    ASSERT_TRUE(waitUntil([&] { return engine.stage().kind == FeedbackStage::Kind::tip; }, 90000))
        << "stage " << int(engine.stage().kind) << ": " << engine.stage().text.toStdString();

    // The request carried the essay, not the toolbar.
    const auto requests = service.requests("POST", QStringLiteral("/api/native/complete"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), QByteArray("Bearer student-session"));
    // A missing key or a wrong type gives an empty value at each step here, so an unexpected body
    // ends as an empty string and fails the phrase checks below instead of crashing.
    const QString userMessage = QJsonDocument::fromJson(requests[0].body)
                                    .object()
                                    .value("messages")
                                    .toArray()
                                    .at(0)
                                    .toObject()
                                    .value("content")
                                    .toString();
    // One phrase each from the first, third and last sentence, so a text cut off at either end is
    // noticed.
    for (const char* phrase :
         {"Coral reefs cover less than one percent", "expels the algae", "global emissions"}) {
        EXPECT_TRUE(userMessage.contains(QLatin1String(phrase))) << phrase << "\n"
                                                                 << userMessage.toStdString();
    }
    EXPECT_FALSE(userMessage.contains(QStringLiteral("Insert Format Tools")));
    // Named as the desktop names it, where an entry for the class is installed.
    EXPECT_EQ(engine.lastCapturedApp(), platform::desktopEntryName(QStringLiteral("libreoffice-writer"))
                                            .value_or(QStringLiteral("libreoffice-writer")));

    // The overlay shows the tip, its sentence fix and the chat turn.
    KeyableOverlayWindow* overlay = delegate->overlayWindow();
    ASSERT_TRUE(waitUntil([&] { return overlay->isVisible(); }));
    SentenceFixCard* card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = overlay->findChild<SentenceFixCard*>(QStringLiteral("sentenceFixCard"));
        return card != nullptr;
    }));
    const auto bubbles = overlay->findChildren<QWidget*>(QStringLiteral("coachBubble"));
    ASSERT_EQ(bubbles.size(), 1);
    EXPECT_TRUE(bubbles[0]
                    ->findChild<QLabel*>(QStringLiteral("bubbleLabel"))
                    ->text()
                    .contains(QStringLiteral("no evidence yet")));
    EXPECT_EQ(UsageStore::shared().requestCount(), requestsBefore + 1);
    EXPECT_EQ(UsageStore::shared().thisWeekTips(), weekTipsBefore + 1);

    // An EXPECT, so the picture below is still taken when the note does not appear.
    EXPECT_TRUE(waitUntil([&] { return card->isNoteRevealed(); }));
    testsupport::runEventLoopFor(400);  // the note fades in, for the picture
    overlay->screen()
        ->grabWindow(overlay->winId())
        .save(QDir::current().filePath(QStringLiteral("feedback-overlay.png")));

    // The app goes first, while the fake store it was started with is still in place.
    delegate.reset();
    platform::Services::instance().setSecretStore(nullptr);
}

}  // namespace
