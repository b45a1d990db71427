/*
 * Checks the device sync page from its pure card and text rules up to full runs against a scripted
 * service. In the runs, start() fetches a code and polling then follows the status until the sync
 * is done, ended, failed or stopped. The countdown reads a clock that the tests move by hand,
 * while polling runs in real time on the event loop, so tests wait for a state instead of counting
 * ticks. Sign-in mode ends by handing over a session token, and grant mode by a decision on this
 * computer.
 */
#include "ProfileTestSupport.h"

#include "profile/NativeDeviceSyncPageModel.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

using namespace profiletest;

using Card = NativeDeviceSyncPageModel::Card;

TEST(SyncCards, ModeStatusApprovalAndCountdownChooseTheCard) {
    struct Row {
        bool grant;
        std::optional<QString> status;
        std::optional<bool> awaiting;
        int seconds;
        Card card;
    };
    const auto s = [](const char* text) { return std::optional<QString>(QString::fromLatin1(text)); };
    // The countdown decides only when the status is missing, pending or unknown: above zero the
    // code still shows, at zero it has ended. Approved and consumed mean done only in grant mode;
    // in sign-in mode approved keeps the pairing card and consumed ends it. A claimed request
    // needs awaiting to be true for the approval card, so false and missing both give scanned.
    // Matching is case-sensitive, so "Claimed" counts as unknown.
    const Row rows[] = {
        {false, std::nullopt, std::nullopt, 600, Card::pairing},
        {false, std::nullopt, std::nullopt, 0, Card::ended},
        {false, s("pending"), std::nullopt, 1, Card::pairing},
        {true, s("approved"), std::nullopt, 0, Card::done},
        {true, s("consumed"), std::nullopt, 10, Card::done},
        {false, s("approved"), std::nullopt, 10, Card::pairing},
        {false, s("consumed"), std::nullopt, 10, Card::ended},
        {true, s("claimed"), true, 0, Card::approval},
        {false, s("claimed"), true, 10, Card::approval},
        {true, s("claimed"), false, 10, Card::scanned},
        {false, s("claimed"), std::nullopt, 0, Card::scanned},
        {false, s("denied"), std::nullopt, 10, Card::ended},
        {true, s("expired"), std::nullopt, 10, Card::ended},
        {false, s("mystery"), std::nullopt, 10, Card::pairing},
        {false, s("mystery"), std::nullopt, 0, Card::ended},
        {false, s("Claimed"), true, 10, Card::pairing},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(NativeDeviceSyncPageModel::cardFor(row.grant, row.status, row.awaiting, row.seconds),
                  row.card)
            << row.grant << ' ' << row.status.value_or("none").toStdString() << ' ' << row.seconds;
    }
}

TEST(SyncCards, CodeAndCountdownTexts) {
    EXPECT_EQ(NativeDeviceSyncPageModel::spacedCode(QStringLiteral("ABC123")), QStringLiteral("A B C 1 2 3"));
    // 125 seconds is 2 minutes and 5 seconds. Seconds are padded to two digits, minutes are not.
    EXPECT_EQ(NativeDeviceSyncPageModel::countdownText(125), QStringLiteral("Expires in 2:05"));
    EXPECT_EQ(NativeDeviceSyncPageModel::countdownText(7), QStringLiteral("Expires in 0:07"));
    EXPECT_EQ(NativeDeviceSyncPageModel::countdownText(600), QStringLiteral("Expires in 10:00"));
}

// Uses a separate decoder, so the test proves that the image can be scanned and not merely that it
// was drawn.
TEST(SyncCards, TheQrCodeReadsBackAsTheLink) {
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    ASSERT_FALSE(zbarimg.isEmpty()) << "zbarimg (zbar-tools) is installed by scripts/setup";
    const QString link = QStringLiteral("https://app.orvanta.com/sync?request=req-1&code=ABC123&device=mac");
    const QImage image = NativeDeviceSyncPageModel::qrImage(link);
    ASSERT_FALSE(image.isNull());
    // Crisp: only pure black and white.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) {
            const QRgb p = image.pixel(x, y);
            ASSERT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255));
        }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(image.save(path));
    QProcess process;
    // --raw prints the decoded data without the symbology prefix, so the output can be compared
    // with the link directly. The -- ends the options, so the path is never read as one.
    process.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("--"), path});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), link);
}

QByteArray status(const QByteArray& fields) {
    return "{" + fields + "}";
}

// The counters and the clock value are declared before the model, so they are destroyed after it
// and its callbacks never write to a dead member.
class SyncPage : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // Time stands still unless a test adds to monotonicMs, so exact seconds can be compared
        // however slowly the test runs.
        common::Clock::setMonotonicForTesting([this] { return monotonicMs; });
        service().on("POST", "/api/sync/start", ScriptedReply::json(200, syncStartedJson("signin", 600)));
        service().on("GET", "/api/sync/status", ScriptedReply::json(200, status(R"("status": "pending")")));
    }
    qint64 monotonicMs = 1'000'000;
    std::vector<QString> tokens;
    int returned = 0;
    NativeDeviceSyncPageModel model{
        {[this] { ++returned; }, [this](const QString& t) { tokens.push_back(t); }}, {20, 5}};
    size_t polls() const { return count("GET", "/api/sync/status"); }
};

TEST_F(SyncPage, TheCountdownRunsOnTheMonotonicClockOnlyWhilePendingAndClampsAtZero) {
    await(model.start());
    EXPECT_EQ(model.card(), Card::pairing);
    EXPECT_EQ(model.secondsLeft(), 600);
    EXPECT_EQ(model.headingTitle(), QStringLiteral("Continue from your phone"));
    monotonicMs += 2500;
    // Part seconds round up, so the display reaches zero only when the time has really run out.
    EXPECT_EQ(model.secondsLeft(), 598);  // 597.5 s left reads as 598

    service().on(
        "GET", "/api/sync/status",
        ScriptedReply::json(
            200,
            status(R"("status": "claimed", "otherDevice": {"label": "Mai's phone", "platform": "ios"})")));
    ASSERT_TRUE(waitUntil([&] { return model.card() == Card::scanned; }));
    // 400 seconds pass on the clock while the request is claimed, but none of them may be charged
    // to the code. When the status returns to pending, the count goes on from the same 597.5
    // seconds.
    monotonicMs += 400'000;  // frozen while claimed
    EXPECT_EQ(model.secondsLeft(), 598);
    EXPECT_EQ(model.deviceLabel(QStringLiteral("your phone")), QStringLiteral("Mai's phone"));
    EXPECT_TRUE(model.isPolling());

    service().on("GET", "/api/sync/status", ScriptedReply::json(200, status(R"("status": "pending")")));
    ASSERT_TRUE(waitUntil([&] { return model.card() == Card::pairing; }));
    EXPECT_EQ(model.secondsLeft(), 598);  // runs again from where it froze
    // Moves the clock 10,000 seconds on, far past the end: the count stops at 0 instead of going
    // negative, and polling ends with it.
    monotonicMs += 10'000'000;
    EXPECT_EQ(model.secondsLeft(), 0);
    ASSERT_TRUE(waitUntil([&] { return !model.isPolling(); }));
    EXPECT_EQ(model.card(), Card::ended);
}

TEST_F(SyncPage, AnExpiredOrNegativeCodeEndsAtOnceAndThePollStopsAfterOnePendingReply) {
    for (const int seconds : {0, -5}) {
        // Both passes use the same model and service, so the log is cleared to let the poll count
        // below cover one pass only.
        service().clearRequests();
        service().on("POST", "/api/sync/start", ScriptedReply::json(200, syncStartedJson("signin", seconds)));
        await(model.start());
        EXPECT_EQ(model.card(), Card::ended) << seconds;
        ASSERT_TRUE(waitUntil([&] { return !model.isPolling(); }));
        // One poll still goes out although the code is already over, since only its reply can tell
        // that nobody approved in time. A pending answer then ends the polling.
        EXPECT_EQ(polls(), 1u);
    }
}

TEST_F(SyncPage, SignedInHandsTheTokenOverOnceAndStops) {
    // The token comes from the reply's cookie header and not from its body. Only the value up to
    // the first semicolon is handed over.
    service().on("GET", "/api/sync/status",
                 ScriptedReply::json(200, status(R"("status": "signed_in")"))
                     .withHeader("Set-Cookie", "ov_session=phone-session; Path=/; Secure"));
    await(model.start());
    ASSERT_TRUE(waitUntil([&] { return !model.isPolling(); }));
    // Leaves time for a further poll or a second handover to show up; without the wait, the two
    // counts below could pass too early.
    QTest::qWait(60);
    EXPECT_EQ(tokens, std::vector<QString>{QStringLiteral("phone-session")});
    EXPECT_EQ(polls(), 1u);
    EXPECT_EQ(service().requests("GET", "/api/sync/status")[0].header("x-sync-token"),
              QByteArray("sync-secret"));

    // The same status without the cookie. The model must show an error and must not hand over an
    // empty token, so the token count stays at 1.
    service().on("GET", "/api/sync/status", ScriptedReply::json(200, status(R"("status": "signed_in")")));
    await(model.start());
    ASSERT_TRUE(waitUntil([&] { return model.card() == Card::error; }));
    EXPECT_EQ(model.error(),
              QStringLiteral("The phone approved this computer, but its sign-in session could not be "
                             "read. Start a new sync."));
    EXPECT_EQ(tokens.size(), 1u);
}

TEST_F(SyncPage, APageClosedOnTheSignInsAnnouncementStillHandsTheTokenOver) {
    service().on("GET", "/api/sync/status",
                 ScriptedReply::json(200, status(R"("status": "signed_in")"))
                     .withHeader("Set-Cookie", "ov_session=phone-session; Path=/; Secure"));
    auto page = std::make_unique<NativeDeviceSyncPageModel>(
        NativeDeviceSyncPageModel::Callbacks{{}, [this](const QString& t) { tokens.push_back(t); }},
        NativeDeviceSyncTimings{20, 5});
    // Destroys the model from inside its own changed signal. The handover can therefore not rely
    // on the model still existing once the signal returns, or the token would be lost when a page
    // closes at that moment.
    QObject::connect(page.get(), &NativeDeviceSyncPageModel::changed, page.get(), [&page] {
        if (page->syncStatus() && page->syncStatus()->status == QLatin1String("signed_in")) page.reset();
    });
    await(page->start());
    ASSERT_TRUE(waitUntil([&] { return !page; }));
    ASSERT_TRUE(waitUntil([&] { return !tokens.empty(); }));
    EXPECT_EQ(tokens, std::vector<QString>{QStringLiteral("phone-session")});
}

TEST_F(SyncPage, GrantModeAsksForApprovalAndTheButtonsWaitForTheDecision) {
    service().on("POST", "/api/sync/start", ScriptedReply::json(200, syncStartedJson("grant", 300)));
    service().on("GET", "/api/sync/status",
                 ScriptedReply::json(200, status(R"("status": "claimed", "awaitingYourApproval": true)")));
    await(model.start());
    EXPECT_EQ(model.headingTitle(), QStringLiteral("Add your phone"));
    ASSERT_TRUE(waitUntil([&] { return model.card() == Card::approval; }));

    const auto held = gate();
    // The held reply keeps the first decision open, so the opposite one arrives while the model is
    // still deciding. It must send nothing, which is why exactly one request, with approve true,
    // is expected.
    service().enqueue("POST", "/api/sync/decide",
                      ScriptedReply::json(200, status(R"("status": "approved")")).heldBy(held));
    service().on("GET", "/api/sync/status", ScriptedReply::json(200, status(R"("status": "approved")")));
    auto allow = model.decide(true);
    EXPECT_TRUE(model.isDeciding());
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    await(model.decide(false));  // ignored while deciding
    held->release();
    await(std::move(allow));
    EXPECT_FALSE(model.isDeciding());
    ASSERT_TRUE(waitUntil([&] { return model.card() == Card::done; }));
    const auto decisions = service().requests("POST", "/api/sync/decide");
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(jsonObject(decisions[0].body), (QJsonObject{{"requestId", "req-1"}, {"approve", true}}));
    model.returnToApp();
    EXPECT_EQ(returned, 1);
}

TEST_F(SyncPage, FailuresShowTheirTextAndANewCodeStopsTheOldPoll) {
    // Used up by the first start. The second start gets the standing reply from SetUp and has to
    // replace the error card.
    service().enqueue("POST", "/api/sync/start",
                      ScriptedReply::json(503, R"({"message": "Sync is resting"})"));
    await(model.start());
    EXPECT_EQ(model.card(), Card::error);
    EXPECT_EQ(model.error(), QStringLiteral("Sync is resting"));

    service().on("GET", "/api/sync/status", ScriptedReply::json(500, "{}"));
    await(model.start());
    EXPECT_EQ(model.card(), Card::pairing);  // failed polls are dropped
    // Reaching two polls shows that a failed one neither changes the card nor ends the polling.
    ASSERT_TRUE(waitUntil([&] { return polls() >= 2; }));
    model.stop();
    const size_t stopped = polls();
    QTest::qWait(100);
    // A request sent just before stop() can still reach the service and be counted afterwards, so
    // one more is allowed, but the 100 ms wait would reveal polling that goes on.
    EXPECT_LE(polls(), stopped + 1);  // at most the one already on its way
    EXPECT_FALSE(model.isPolling());
}

}  // namespace
