#include "brand/BrandTheme.h"
#include "brand/BrandKeyboard.h"
#include "schoolpages/NativeSchoolConnectionPage.h"
#include "schoolpages/NativeSchoolConnectionPageModel.h"
#include "schoolpages/SchoolWidgets.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "BusyFocus.h"
#include "FocusWhenShown.h"
#include "OddFiles.h"
#include "SchoolTestSupport.h"
#include "ServiceTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace {

using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;
using ConnectionModel = NativeSchoolConnectionPageModel;

// A load of the model appears as a GET on this path, so the tests count loads by counting these
// requests.
const QString connectionDispatchPath = QStringLiteral("/api/native/dispatch");

// A healthy state that a test bends through edit. The counts add up to 10 (3 + 1 + 0 + 2 + 4), a
// sum that the model and page tests both check, so a changed count needs those checks changed too.
QJsonObject dispatchState(const std::function<void(QJsonObject&)>& edit = {}) {
    QJsonObject s{
        {"connection", "connected"},
        {"macOnline", true},
        {"phonePaired", true},
        {"counts",
         QJsonObject{{"assignment", 3}, {"message", 1}, {"grade", 0}, {"submission", 2}, {"deadline", 4}}}};
    // The default edit is an empty std::function, and calling one throws std::bad_function_call.
    if (edit) edit(s);
    return s;
}

// The records list stays empty while the counts sum to 10, so an item count of 10 can come only
// from the counts.
QByteArray dispatchAnswer(const QJsonObject& state) {
    return QJsonDocument(QJsonObject{{"state", state}, {"records", QJsonArray{}}})
        .toJson(QJsonDocument::Compact);
}

// The watcher's side, recorded; runs end when the test says so.
struct FakeWatcher {
    // These count accepted calls: a discovery that throws because of fail is not counted.
    int discoveries = 0, reconnects = 0, learnings = 0, disconnects = 0;
    // The callback of the latest discovery. It is empty until one has started, so a test must
    // start a run before it calls this; the arguments are the connection found and the text of the
    // failure.
    SchoolConnectionActions::DiscoveryEnd endDiscovery;
    std::function<void()> endReconnect;
    // Makes openDiscovery throw and touches no other action, so a test that wants the failure must
    // first bring the model to the point where its primary action is a discovery.
    bool fail = false;

    // The lambdas keep a pointer to this object, so it has to outlive the models and pages given
    // these actions. As a fixture member it does: those are locals of the test bodies.
    SchoolConnectionActions actions() {
        SchoolConnectionActions a;
        a.openDiscovery = [this](auto done) {
            // Thrown from the call itself, before a callback is stored, so there is no run left to
            // end afterwards.
            if (fail) throw SchoolWatcherError(SchoolWatcherError::Kind::runtimeMissing);
            ++discoveries;
            endDiscovery = std::move(done);
        };
        a.openReconnect = [this](auto done) {
            ++reconnects;
            endReconnect = std::move(done);
        };
        a.openLearning = [this] { ++learnings; };
        // Nothing is awaited in the body, so once it has run both files are gone and the reload
        // that follows finds neither a saved connection nor a status.
        a.disconnect = [this]() -> QCoro::Task<void> {
            ++disconnects;
            QFile::remove(SchoolPlatformConnection::filePath());
            QFile::remove(SchoolPlatformStatus::filePath());
            co_return;
        };
        return a;
    }
};

// The files are real ones, so anything left in the folder would change the titles and actions of
// the next test.
class SchoolConnectionTest : public servicetest::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Cleared here as well as in TearDown, so that files left by a run that was cut short
        // don't leak in.
        QDir(schooltest::homePath(".orvanta")).removeRecursively();
        // Date texts such as "Mar 5, 3:07 PM" are compared literally, which holds only with a
        // fixed locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        QDir(schooltest::homePath(".orvanta")).removeRecursively();
        // The default locale belongs to the whole process, so it has to be put back for the tests
        // that follow.
        QLocale::setDefault(QLocale::system());
        ServiceTest::TearDown();
    }
    // With this file in place the model counts a school as saved: the primary action then
    // reconnects, finishes the setup or opens the portal, where without it the action is "Connect
    // school".
    static void saveConnection() {
        schooltest::writeFile(
            SchoolPlatformConnection::filePath(),
            R"({"platformId": "managebac", "platformLabel": "ManageBac", "schoolLabel": "Lycée Nord",
                                  "origin": "https://nord.managebac.com", "profileKey": "p1",
                                  "connectedAt": "2026-12-01T10:00:00Z"})");
    }
    // The two arguments act apart: connected decides whether the title may say connected, reason
    // picks the primary action. A file may say connected and still ask for the setup with
    // "manual_learning_required".
    static QByteArray statusFile(bool connected, const QString& reason) {
        return QJsonDocument(QJsonObject{{"sourceKey", "managebac"},
                                         {"platformLabel", "ManageBac"},
                                         {"schoolLabel", "Lycée Nord"},
                                         {"connected", connected},
                                         {"syncMode", "watch"},
                                         {"actionReason", reason}})
            .toJson();
    }
    // Only writes the file. A model standing alone learns of the change through a load or a call
    // of statusFileChanged().
    static void saveStatus(bool connected, const QString& reason) {
        schooltest::writeFile(SchoolPlatformStatus::filePath(), statusFile(connected, reason));
    }
    // As the daemon writes it: a new file beside it, renamed over it.
    static void replaceStatus(bool connected, const QString& reason) {
        // The rename swaps the file in one step, so a reader finds the old content or the new one,
        // not half of either. The path then names a different file, which a watch tied to the old
        // one would miss. The temporary file sits in the same folder because a rename cannot cross
        // file systems; a failed rename throws.
        const QString target = SchoolPlatformStatus::filePath();
        const QString temporary = target + QStringLiteral(".4242.tmp");
        schooltest::writeFile(temporary, statusFile(connected, reason));
        std::filesystem::rename(temporary.toStdString(), target.toStdString());
    }
    // Sets the reply for the loads to come. A later call, or a direct on() for the same path,
    // takes its place, which is how tests change the answer midway.
    void serve(const QJsonObject& state) {
        service().on("GET", connectionDispatchPath, ScriptedReply::json(200, dispatchAnswer(state)));
    }
    // True means only that the load ended within the wait, not that it succeeded: a failed load
    // stops loading too. Check snapshot() or error() for the outcome.
    [[nodiscard]] static bool loaded(ConnectionModel& model) {
        model.load();
        return waitUntil([&] { return !model.isLoading(); });
    }

    FakeWatcher m_watcher;
};

// Local status and service must both say connected before the title can. Each case changes the
// healthy state in one respect, save the one that turns off computer and phone together.
TEST_F(SchoolConnectionTest, HeroTextsFollowConnectionComputerPhoneAndSyncError) {
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> edit;
        // nullopt leaves no status file at all, so the service alone decides; a value writes a
        // file with that answer.
        std::optional<bool> localConnected;
        QString title;
        bool healthy;
        QString bodyStart;
    };
    // Two cases turn on exact values. An empty lastSyncError still brings the sync title, but the
    // page stays healthy with its usual body, as there is no text to show. "Connected" with a
    // capital C counts as disconnected, because the comparison is case-sensitive.
    const std::vector<Case> cases = {
        {"all well", {}, std::nullopt, "School is connected", true, "Assignments, messages"},
        {"local file says not connected", {}, false, "Connect your school", false, "Use the school portal"},
        {"computer offline and phone unpaired",
         [](QJsonObject& s) {
             // With both off, the title speaks of the computer, so the computer comes before the
             // phone.
             s["macOnline"] = false;
             s["phonePaired"] = false;
         },
         std::nullopt, "Your computer needs attention", false, "Reconnect the saved"},
        {"phone unpaired", [](QJsonObject& s) { s["phonePaired"] = false; }, std::nullopt, "Pair your phone",
         false, "The computer's connection"},
        {"empty sync error", [](QJsonObject& s) { s["lastSyncError"] = ""; }, std::nullopt,
         "School sync needs attention", true, "Assignments, messages"},
        {"sync error", [](QJsonObject& s) { s["lastSyncError"] = "Portal timed out"; }, std::nullopt,
         "School sync needs attention", false, "Portal timed out"},
        {"service says disconnected", [](QJsonObject& s) { s["connection"] = "Connected"; }, std::nullopt,
         "Connect your school", false, "Use the school portal"},
    };
    for (const auto& c : cases) {
        // Without this the "not connected" file of the second case would decide the title of those
        // after it.
        QFile::remove(SchoolPlatformStatus::filePath());
        if (c.localConnected) saveStatus(*c.localConnected, "none");
        serve(dispatchState(c.edit));
        // A new model for each case, so no snapshot or local status is carried over.
        ConnectionModel model(m_watcher.actions());
        ASSERT_TRUE(loaded(model)) << c.name;
        // loaded() is also true after a failed load; a snapshot shows that the reply was read.
        ASSERT_TRUE(model.snapshot()) << c.name;
        EXPECT_EQ(model.title(), c.title) << c.name;
        EXPECT_EQ(model.healthy(), c.healthy) << c.name;
        EXPECT_TRUE(model.body().startsWith(c.bodyStart)) << c.name << ": " << model.body().toStdString();
        // None of the edits touches the counts, so the sum stays 10.
        EXPECT_EQ(model.itemCount(), 10) << c.name;
    }
}

// The order of the rules: with nothing saved the action is "Connect school" whatever the reason
// says. Then the reason decides, even with the computer offline, as in the learning case. Only
// with no reason that asks for something does the computer choose between opening the portal and
// reconnecting.
TEST_F(SchoolConnectionTest, PrimaryActionFollowsSavedConnectionReasonAndComputer) {
    struct Case {
        const char* name;
        bool saved;
        // nullopt means no status file, while "none" is a file that asks for nothing; with the
        // computer online both end in "Open school portal".
        std::optional<QString> reason;
        bool macOnline;
        QString title;
    };
    const std::vector<Case> cases = {
        {"nothing saved", false, QStringLiteral("manual_learning_required"), true, "Connect school"},
        {"stale connector", true, QStringLiteral("connector_stale"), true, "Reconnect school"},
        {"re-auth", true, QStringLiteral("reauth_required"), true, "Reconnect school"},
        {"challenge", true, QStringLiteral("challenge_paused"), false, "Reconnect school"},
        {"learning", true, QStringLiteral("manual_learning_required"), false, "Finish setup"},
        {"no status, online", true, std::nullopt, true, "Open school portal"},
        {"no status, offline", true, std::nullopt, false, "Reconnect school"},
        {"other reason, online", true, QStringLiteral("none"), true, "Open school portal"},
    };
    for (const auto& c : cases) {
        // Both files matter to the action, so the whole folder goes and not just the status.
        QDir(schooltest::homePath(".orvanta")).removeRecursively();
        if (c.saved) saveConnection();
        // The file says connected in each case, so the reason is the only part of it that varies.
        if (c.reason) saveStatus(true, *c.reason);
        // Capturing c by reference is fine here: dispatchState runs the edit before it returns and
        // doesn't keep it.
        serve(dispatchState([&](QJsonObject& s) { s["macOnline"] = c.macOnline; }));
        ConnectionModel model(m_watcher.actions());
        ASSERT_TRUE(loaded(model)) << c.name;
        EXPECT_EQ(model.primaryActionTitle(), c.title) << c.name;
    }
}

TEST_F(SchoolConnectionTest, DiscoveryStaysBusyUntilTheRunEndsAndTheReloadFinishes) {
    // No connection is saved either, so the primary action is a discovery.
    serve(dispatchState([](QJsonObject& s) { s["connection"] = "disconnected"; }));
    ConnectionModel model(m_watcher.actions());
    ASSERT_TRUE(loaded(model));
    model.runPrimaryAction();
    model.runPrimaryAction();  // a second press while busy does nothing
    EXPECT_EQ(m_watcher.discoveries, 1);
    EXPECT_TRUE(model.isBusy());
    EXPECT_EQ(model.primaryActionTitle(), QStringLiteral("Working…"));

    // The run ends without a connection: the page still learns it and leaves "Working…".
    auto gate = std::make_shared<ReplyGate>();
    // The held reply must be in place before the run ends, because ending the run is what starts
    // the reload.
    service().on("GET", connectionDispatchPath,
                 ScriptedReply::json(200, dispatchAnswer(dispatchState())).heldBy(gate));
    // Neither a connection nor a failure text: the model has to reload all the same, since the
    // service may know more by now.
    m_watcher.endDiscovery(std::nullopt, QString());
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    // The run is over but its reload is still held, so this is the moment when clearing busy too
    // early would show.
    EXPECT_TRUE(model.isBusy());
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    // The first load said disconnected, so this title can only come from the reload.
    EXPECT_EQ(model.title(), QStringLiteral("School is connected"));
}

// Unlike a discovery, an open reconnect leaves the model free: isBusy() is false while it runs,
// and its end brings exactly one load.
TEST_F(SchoolConnectionTest, ReconnectReloadsWhenItsRunEndsAndFailuresShow) {
    saveConnection();
    // A saved connection with no status and the computer offline makes the primary action a
    // reconnect.
    serve(dispatchState([](QJsonObject& s) { s["macOnline"] = false; }));
    ConnectionModel model(m_watcher.actions());
    ASSERT_TRUE(loaded(model));
    // Taken after the first load has ended, so that before + 1 counts just the reload.
    const size_t before = service().requests("GET", connectionDispatchPath).size();
    model.runPrimaryAction();
    EXPECT_EQ(m_watcher.reconnects, 1);
    EXPECT_FALSE(model.isBusy());
    m_watcher.endReconnect();
    // The count alone may be reached while the reply is still on its way, so the end of the load
    // is awaited with it.
    ASSERT_TRUE(waitUntil([&] {
        return service().requests("GET", connectionDispatchPath).size() == before + 1 && !model.isLoading();
    }));

    // With the connection gone the action turns into a discovery, the one call that fail makes
    // throw. No load runs in between, so the model has to look at the file when the action is
    // pressed.
    QFile::remove(SchoolPlatformConnection::filePath());
    m_watcher.fail = true;
    model.runPrimaryAction();
    // The exception from the watcher must not escape the press or leave the model busy; it becomes
    // the error text, and the data loaded before stays.
    EXPECT_FALSE(model.isBusy());
    ASSERT_TRUE(model.error());
    EXPECT_FALSE(model.error()->isEmpty());
    EXPECT_TRUE(model.snapshot());
}

// Status changes while a load runs bring one more load after it, not one each; a discovery run
// stays "Working…" through them until it ends.
TEST_F(SchoolConnectionTest, StatusChangesDuringALoadBringOneMoreLoadAndLeaveARunBusy) {
    saveStatus(true, "none");
    serve(dispatchState());
    ConnectionModel model(m_watcher.actions());
    ASSERT_TRUE(loaded(model));
    // No connection is saved, so this starts a discovery, which is left open until the end of the
    // test.
    model.runPrimaryAction();
    ASSERT_EQ(m_watcher.discoveries, 1);
    const size_t before = service().requests("GET", connectionDispatchPath).size();

    // Holding this reply keeps the first reload running while the next status changes arrive.
    auto gate = std::make_shared<ReplyGate>();
    service().on("GET", connectionDispatchPath,
                 ScriptedReply::json(200, dispatchAnswer(dispatchState())).heldBy(gate));
    saveStatus(false, "reauth_required");
    model.statusFileChanged();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    saveStatus(false, "challenge_paused");
    // The first change started a load that is still held. These two come during it and share one
    // load afterwards, which makes before + 2 requests for three changes, not before + 3.
    model.statusFileChanged();
    model.statusFileChanged();
    gate->release();
    // Waiting for the second reason shows that the follow-up load read the file as it stood last,
    // not as it was when the first change came.
    ASSERT_TRUE(waitUntil([&] {
        return !model.isLoading() && model.localStatus() &&
               model.localStatus()->actionReason == QStringLiteral("challenge_paused");
    }));
    EXPECT_EQ(service().requests("GET", connectionDispatchPath).size(), before + 2);
    // The service still answers connected; the local status says otherwise and wins.
    EXPECT_FALSE(model.connected());
    EXPECT_EQ(model.title(), QStringLiteral("Connect your school"));
    EXPECT_EQ(model.primaryActionTitle(), QStringLiteral("Working…"));

    m_watcher.endDiscovery(std::nullopt, QString());
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    // The reason asks for a reconnect, but nothing is saved, so connecting comes first.
    EXPECT_EQ(model.primaryActionTitle(), QStringLiteral("Connect school"));
}

// A missing date and an unreadable one give the same text. For the readable one, 20:07 UTC less
// five hours is 15:07, shown as 3:07 PM; the half second is accepted and not shown.
TEST_F(SchoolConnectionTest, DatesLabelsAndTheComputersRow) {
    EXPECT_EQ(profileDateTime(std::nullopt), QStringLiteral("Not synced yet"));
    EXPECT_EQ(profileDateTime(QStringLiteral("yesterday")), QStringLiteral("Not synced yet"));
    // The test run's zone is UTC-5.
    EXPECT_EQ(profileDateTime(QStringLiteral("2026-03-05T20:07:00.5Z")), QStringLiteral("Mar 5, 3:07 PM"));
    serve(dispatchState([](QJsonObject& s) {
        // The row puts "Last seen" before whatever the date text is, so an unreadable date gives
        // "Last seen Not synced yet".
        s["lastSeenAt"] = "garbled";
        s["macName"] = "  Ada's laptop\n";  // as the service may store it
    }));
    ConnectionModel model(m_watcher.actions());
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(model.computerRowNote(), QStringLiteral("Last seen Not synced yet"));
    EXPECT_EQ(model.computerRowTitle(), QStringLiteral("Ada's laptop"));
    // No connection is saved, so there is no platform label to show and the general one stands in,
    // in capitals for the eyebrow.
    EXPECT_EQ(model.schoolRowTitle(), QStringLiteral("School portal"));
    EXPECT_EQ(model.eyebrow(), QStringLiteral("SCHOOL PORTAL"));
}

// ---- The page ----

class SchoolConnectionPageTest : public SchoolConnectionTest {
protected:
    // Put files and replies in place before calling this: the page starts its first load by
    // itself. It keeps a callback into the fixture and uses the fixture's navigation, so it must
    // be gone before the fixture is, which the returned unique_ptr sees to.
    std::unique_ptr<NativeSchoolConnectionPage> showPage() {
        auto page = std::make_unique<NativeSchoolConnectionPage>([this](const QString& p) { m_opened << p; },
                                                                 m_navigation, nullptr, m_watcher.actions());
        page->resize(1000, 900);
        page->show();
        return page;
    }
    // The named widget once it shows; null when it never does.
    template <class T = QWidget>
    [[nodiscard]] static T* waitFor(const QWidget& root, const QString& name) {
        // The lookup is repeated at each poll because the widget may not exist yet when the wait
        // begins. It takes the first match of that name and waits for that one to be visible,
        // while shown() looks through them all.
        T* found = nullptr;
        if (!waitUntil([&] { return (found = root.findChild<T*>(name)) != nullptr && found->isVisible(); }))
            return nullptr;
        return found;
    }
    // Clicks the named button once it shows; false when it never does.
    [[nodiscard]] static bool clickWhenShown(const QWidget& root, const QString& name) {
        // True means that the click was sent, not that the button acted on it; a busy button drops
        // it.
        auto* button = waitFor<QPushButton>(root, name);
        if (!button) return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
    // The widget of that name the page shows; null when it shows none.
    static QWidget* shown(const QWidget& root, const QString& name) {
        // Looks once and doesn't wait, so await something else first when checking that a widget
        // is absent. A widget inside a hidden card counts as not shown.
        for (auto* w : root.findChildren<QWidget*>(name)) {
            if (w->isVisible()) return w;
        }
        return nullptr;
    }
    static QString text(const QWidget& root, const QString& name) {
        for (auto* l : root.findChildren<QLabel*>(name)) {
            if (l->isVisible()) return l->text();
        }
        // Differs from an empty string, so a label that is missing can be told from one that shows
        // nothing.
        return QStringLiteral("<none>");
    }
    NativeWorkspaceNavigation m_navigation;
    QStringList m_opened;
};

// What a failure shows depends on whether there is data. With none, the error card stands alone;
// once the cards have loaded, a failure adds the error card and leaves them.
TEST_F(SchoolConnectionPageTest, AFailedFirstLoadOffersSignInThenTheCardsReplaceIt) {
    signOutLocally();
    auto page = showPage();
    ASSERT_NE(waitFor(*page, QStringLiteral("errorCard")), nullptr);
    EXPECT_EQ(text(*page, QStringLiteral("errorLabel")), QStringLiteral("Sign in to use this feature."));
    EXPECT_EQ(shown(*page, QStringLiteral("heroCard")), nullptr);
    ASSERT_TRUE(clickWhenShown(*page, QStringLiteral("signInButton")));
    EXPECT_EQ(m_opened, QStringList{"/native-login"});

    // The token has to be stored before "Try again", or the retry would end in the same sign-in
    // error.
    KeyStore::saveSessionToken(servicetest::sessionToken);
    serve(dispatchState());
    ASSERT_TRUE(clickWhenShown(*page, QStringLiteral("tryAgainButton")));
    ASSERT_NE(waitFor(*page, QStringLiteral("heroCard")), nullptr);
    EXPECT_EQ(shown(*page, QStringLiteral("errorCard")), nullptr);
    EXPECT_EQ(text(*page, QStringLiteral("badgeLabel")), QStringLiteral("CONNECTED"));
    EXPECT_EQ(text(*page, QStringLiteral("itemsLabel")), QStringLiteral("10"));
    EXPECT_EQ(text(*page, QStringLiteral("lastSyncLabel")), QStringLiteral("Not synced yet"));

    // A later failure keeps the cards and offers only "Try again".
    service().on("GET", connectionDispatchPath,
                 ScriptedReply::json(500, R"({"error": "Down for a moment"})"));
    // Called on the model directly: with the error card gone there is no "Try again" to click.
    page->model().load();
    ASSERT_NE(waitFor(*page, QStringLiteral("errorCard")), nullptr);
    EXPECT_NE(shown(*page, QStringLiteral("heroCard")), nullptr);
    // A 500 is no matter of signing in, so that button stays away.
    EXPECT_EQ(shown(*page, QStringLiteral("signInButton")), nullptr);
}

TEST_F(SchoolConnectionPageTest, DisconnectAsksFirstThenForgetsAndReloads) {
    saveConnection();
    saveStatus(true, "none");
    serve(dispatchState());
    auto page = showPage();
    ASSERT_TRUE(clickWhenShown(*page, QStringLiteral("disconnectButton")));
    ASSERT_TRUE(clickWhenShown(*page, QStringLiteral("cancelButton")));
    // Opening the confirmation and cancelling it must not reach the watcher.
    EXPECT_EQ(m_watcher.disconnects, 0);
    ASSERT_TRUE(clickWhenShown(*page, QStringLiteral("disconnectButton")));
    ASSERT_TRUE(clickWhenShown(*page, QStringLiteral("confirmDisconnectButton")));
    EXPECT_EQ(m_watcher.disconnects, 1);
    // The button is looked up afresh at each poll, so the wait holds even if the reload replaces
    // it.
    ASSERT_TRUE(waitUntil([&] {
        auto* b = page->findChild<QPushButton*>(QStringLiteral("primaryActionButton"));
        return b && b->isVisible() && b->text() == QStringLiteral("Connect school");
    }));
    // With no saved connection there is nothing to disconnect, so the button goes too.
    EXPECT_EQ(shown(*page, QStringLiteral("disconnectButton")), nullptr);
    EXPECT_FALSE(page->model().localStatus());
}

TEST_F(SchoolConnectionPageTest, TryAgainByKeysStaysBusyWithTheFocusThenHandsItToTheNextStep) {
    service().on("GET", connectionDispatchPath, ScriptedReply::json(500, R"({"error": "Down for a moment"})"));
    auto page = showPage();
    // Keyboard focus reaches a widget only in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    // A QPointer turns null when its widget is deleted, so the later check on it proves that the
    // failed retry kept this very button and didn't build a new one.
    const QPointer<QPushButton> retry = waitFor<QPushButton>(*page, QStringLiteral("tryAgainButton"));
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->model().isLoading(); }));
    ASSERT_TRUE(testsupport::focusWhenShown(retry));
    const auto held = std::make_shared<testsupport::ReplyGate>();
    // The text differs from the first failure's, so its appearance marks the end of the second
    // load.
    service().on("GET", connectionDispatchPath, ScriptedReply::json(500, R"({"error": "Still down"})").heldBy(held));
    // The same button, busy with the focus: more presses send nothing.
    ASSERT_NO_FATAL_FAILURE(testsupport::pressAndExpectTheFocusStaysWhileItRuns(
        QPointer<QWidget>(retry.data()), *held, [&] { return service().requests("GET", connectionDispatchPath).size(); }));
    EXPECT_TRUE(BrandKeyboard::isBusy(retry));
    held->release();
    ASSERT_TRUE(waitUntil([&] { return text(*page, QStringLiteral("errorLabel")) == QStringLiteral("Still down"); }));
    ASSERT_TRUE(retry);
    EXPECT_FALSE(BrandKeyboard::isBusy(retry));
    EXPECT_EQ(page->focusWidget(), retry.data());

    // The cards come: the failed card goes, and the focus with it to the cards' next step.
    serve(dispatchState());
    QTest::keyClick(retry, Qt::Key_Space);
    ASSERT_NE(waitFor(*page, QStringLiteral("heroCard")), nullptr);
    EXPECT_EQ(shown(*page, QStringLiteral("errorCard")), nullptr);
    EXPECT_EQ(page->focusWidget(), shown(*page, QStringLiteral("primaryActionButton")));
    // Needed beside the check above: with no focus and no button shown, both sides there would be
    // null and equal.
    EXPECT_NE(page->focusWidget(), nullptr);
}

// The fixture's navigation is new for each test, so there is no earlier place to go back to.
TEST_F(SchoolConnectionPageTest, BackWithoutHistoryOpensTheProfile) {
    serve(dispatchState());
    auto page = showPage();
    ASSERT_TRUE(clickWhenShown(*page, QStringLiteral("backButton")));
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::profile);
}

// The daemon's checks rewrite its status file while the page is shown: the cards and the next
// step follow without the page being shown again, whether the file is replaced, goes, or comes
// back with its folder; a change made while the page was hidden shows once it is shown again.
TEST_F(SchoolConnectionPageTest, TheCardsFollowTheWatchersStatusWhileShown) {
    saveConnection();
    saveStatus(true, "none");
    serve(dispatchState());
    auto page = showPage();
    // Action and title are compared in the same poll, so a page that has updated only one of them
    // doesn't pass.
    const auto shows = [&](const QString& action, const QString& title) {
        return waitUntil([&] {
            auto* b = page->findChild<QPushButton*>(QStringLiteral("primaryActionButton"));
            return b && b->isVisible() && b->text() == action &&
                   text(*page, QStringLiteral("titleLabel")) == title;
        });
    };
    const QString connected = QStringLiteral("School is connected");
    const QString notConnected = QStringLiteral("Connect your school");
    ASSERT_TRUE(shows(QStringLiteral("Open school portal"), connected));

    // The steps run in order on one page, each starting from the files the last one left. Each
    // expects an action other than the one before it, so a page that failed to follow can't pass
    // on its old state.
    struct Step {
        const char* name;
        std::function<void()> change;
        QString action;
        QString title;
    };
    // Without a status file the service's answer stands, hence "Open school portal" when the file
    // goes. The same action after the folder is removed shows that the saved connection doesn't
    // live in that folder.
    const std::vector<Step> steps = {
        {"a check finds the student signed out", [] { replaceStatus(false, "reauth_required"); },
         "Reconnect school", notConnected},
        {"the file goes", [] { QFile::remove(SchoolPlatformStatus::filePath()); }, "Open school portal",
         connected},
        {"it comes back asking for the setup", [] { replaceStatus(true, "manual_learning_required"); },
         "Finish setup", connected},
        {"its folder goes", [] { QDir(schooltest::homePath(".orvanta/school")).removeRecursively(); },
         "Open school portal", connected},
        {"the folder comes back with a challenge", [] { replaceStatus(false, "challenge_paused"); },
         "Reconnect school", notConnected},
        {"a check while the page is hidden",
         [&] {
             page->hide();
             replaceStatus(true, "none");
             page->show();
         },
         "Open school portal", connected},
    };
    for (const Step& step : steps) {
        step.change();
        // A failure ends the test here, because the later steps build on this state.
        ASSERT_TRUE(shows(step.action, step.title)) << step.name;
        EXPECT_EQ(text(*page, QStringLiteral("badgeLabel")),
                  step.title == connected ? QStringLiteral("CONNECTED") : QStringLiteral("NEEDS ATTENTION"))
            << step.name;
    }
}

// Whatever stands at the status or connection file in place of the small file the daemon or the
// app wrote (a FIFO, a link to a device, a file of 50 MB) counts as no file, whether it is there
// when the page opens or is renamed in while it shows: the window goes on answering, nothing
// waits on the FIFO, and a plain file renamed back shows at the page's next look.
TEST_F(SchoolConnectionPageTest, AFileThatIsNoSmallPlainFileCountsAsNoneAndNeverHoldsTheWindow) {
    // Opening a FIFO for reading blocks until someone writes, and reading /dev/zero has no end, so
    // a plain read of either would stop the window's thread.
    enum class Odd { fifo, deviceLink, huge };
    struct Row {
        const char* name;
        bool statusFile;  // else the connection file
        Odd odd;
        bool presentAtOpen;
    };
    // Two files, three odd things and two moments give 12 rows.
    std::vector<Row> rows;
    for (const bool status : {true, false}) {
        for (const Odd odd : {Odd::fifo, Odd::deviceLink, Odd::huge}) {
            for (const bool atOpen : {true, false}) rows.push_back({nullptr, status, odd, atOpen});
        }
    }
    const auto describe = [](const Row& row) {
        const char* odd = row.odd == Odd::fifo         ? "a FIFO"
                          : row.odd == Odd::deviceLink ? "a link to /dev/zero"
                                                       : "a 50 MB file";
        return std::string(odd) + (row.presentAtOpen ? " at " : " renamed over ") +
               (row.statusFile ? "status.json" : "connection.json") +
               (row.presentAtOpen ? " when the page opens" : "");
    };
    const QString connected = QStringLiteral("School is connected");
    const QString notConnected = QStringLiteral("Connect your school");
    // Each write of the status differs, so the page's watch tells of every one.
    int checks = 0;
    const auto statusBytes = [&](bool isConnected, const QString& reason) {
        QJsonObject status = QJsonDocument::fromJson(statusFile(isConnected, reason)).object();
        status.insert(QStringLiteral("checks"), ++checks);
        return QJsonDocument(status).toJson();
    };
    const QByteArray connection =
        R"({"platformId": "managebac", "platformLabel": "ManageBac", "schoolLabel": "Lycée Nord",
            "origin": "https://nord.managebac.com", "profileKey": "p1", "connectedAt": "2026-12-01T10:00:00Z"})";
    // Writing to the path itself would go through the link to the device or into the FIFO. A
    // rename replaces what stands there without opening it.
    const auto placeRenamed = [](const QString& path, const QByteArray& bytes) {
        const QString beside = path + QStringLiteral(".new");
        schooltest::writeFile(beside, bytes);
        return testsupport::renameOver(beside, path);
    };

    serve(dispatchState());
    for (const Row& row : rows) {
        const std::string name = describe(row);
        QDir(schooltest::homePath(".orvanta")).removeRecursively();
        // A new FIFO for each row, so that wasOpenedForReading() speaks of this row alone.
        testsupport::Fifo fifo;
        ASSERT_TRUE(fifo.made()) << name;
        const QString path =
            row.statusFile ? SchoolPlatformStatus::filePath() : SchoolPlatformConnection::filePath();
        // What the page shows with the plain file, without it, and with the one renamed back.
        struct Shown {
            QString action, title;
        };
        Shown withFile, without, renamedBack;
        QByteArray plain, plainAgain;
        if (row.statusFile) {
            // The connection stays saved and plain in these rows, so the changes shown come from
            // the status alone. Without the status the service's connected and online give "Open
            // school portal".
            saveConnection();
            plain = statusBytes(false, "challenge_paused");
            withFile = {"Reconnect school", notConnected};
            without = {"Open school portal", connected};
            plainAgain = statusBytes(true, "manual_learning_required");
            renamedBack = {"Finish setup", connected};
        } else {
            // Here the status stays plain and asks for the setup. With the connection the action
            // is "Finish setup"; without it the reason no longer counts and the action is "Connect
            // school".
            schooltest::writeFile(SchoolPlatformStatus::filePath(),
                                  statusBytes(true, "manual_learning_required"));
            plain = connection;
            withFile = {"Finish setup", connected};
            without = {"Connect school", connected};
            plainAgain = connection;
            renamedBack = withFile;
        }
        // Valid JSON throughout, so that a reader that took it whole would show it.
        const QByteArray huge = plainAgain + QByteArray(50 * 1024 * 1024 - plainAgain.size(), ' ');
        const auto placeOdd = [&] {
            switch (row.odd) {
                case Odd::fifo:
                    return fifo.placeAt(path);
                case Odd::deviceLink: {
                    // A link can't be created where a file already stands, so it is made beside
                    // the path and renamed over it.
                    const QString beside = path + QStringLiteral(".link");
                    return testsupport::makeLink(beside, QStringLiteral("/dev/zero")) &&
                           testsupport::renameOver(beside, path);
                }
                case Odd::huge:
                    return placeRenamed(path, huge);
            }
            return false;
        };
        // The page looks at the connection when the status changes.
        const auto nudge = [&] {
            // A status row has just changed the status itself and needs nothing more. A connection
            // row rewrites the status with the same meaning and a new number, which makes the page
            // look again.
            return row.statusFile || placeRenamed(SchoolPlatformStatus::filePath(),
                                                  statusBytes(true, "manual_learning_required"));
        };

        std::unique_ptr<NativeSchoolConnectionPage> page;
        // Reads page when called, not when defined, so it may be used only after showPage() has
        // filled it.
        const auto shows = [&](const Shown& expected) {
            return waitUntil([&] {
                auto* b = page->findChild<QPushButton*>(QStringLiteral("primaryActionButton"));
                return b && b->isVisible() && b->text() == expected.action &&
                       text(*page, QStringLiteral("titleLabel")) == expected.title;
            });
        };
        if (row.presentAtOpen) {
            ASSERT_TRUE(placeOdd()) << name;
            page = showPage();
        } else {
            // The plain file must show first, so that the texts without it are a change the page
            // made and not its starting state.
            schooltest::writeFile(path, plain);
            page = showPage();
            ASSERT_TRUE(shows(withFile)) << name;
            // The odd file has to be in place before the nudge, as the nudge sets off the look
            // that must meet it.
            ASSERT_TRUE(placeOdd()) << name;
            ASSERT_TRUE(nudge()) << name;
        }
        // The window answers: what was posted after the change runs, and the page is there.
        bool answered = false;
        // The timer fires only when the event loop turns, which it can't do while the page is
        // stuck in a read.
        QTimer::singleShot(0, page.get(), [&] { answered = true; });
        ASSERT_TRUE(waitUntil([&] { return answered; })) << name;
        ASSERT_TRUE(shows(without)) << name;
        EXPECT_TRUE(page->isVisible()) << name;

        ASSERT_TRUE(placeRenamed(path, plainAgain)) << name;
        ASSERT_TRUE(nudge()) << name;
        ASSERT_TRUE(shows(renamedBack)) << name;
        // Checked last, so it covers the opening, the change and the return of the plain file.
        EXPECT_FALSE(fifo.wasOpenedForReading()) << name;
        page.reset();
    }
}

// The button shows what the model knows: busy through the whole run. A run that ends
// without a connection says why on the page.
TEST_F(SchoolConnectionPageTest, ADiscoveryRunShowsBusyThenWhyItFoundNothing) {
    serve(dispatchState([](QJsonObject& s) { s["connection"] = "disconnected"; }));
    auto page = showPage();
    // Kept as a plain pointer through the run; the check below that the button is still the same
    // one is what lets the later lines go on using it.
    auto* primary = waitFor<QPushButton>(*page, QStringLiteral("primaryActionButton"));
    ASSERT_NE(primary, nullptr);
    EXPECT_TRUE(primary->isEnabled());
    QTest::mouseClick(primary, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        auto* b = page->findChild<QPushButton*>(QStringLiteral("primaryActionButton"));
        return b && b->isVisible() && b->text() == QStringLiteral("Working…");
    }));
    EXPECT_EQ(waitFor<QPushButton>(*page, QStringLiteral("primaryActionButton")), primary);  // the same button
    // Busy: the click gave it the focus, which it keeps; further presses are dropped.
    EXPECT_TRUE(BrandKeyboard::isBusy(primary));
    QTest::mouseClick(primary, Qt::LeftButton);
    EXPECT_TRUE(BrandKeyboard::isBusy(primary));
    EXPECT_EQ(m_watcher.discoveries, 1);

    const QString why = QStringLiteral(
        "Orvanta could not load the list of school portals. Connect your school again in a moment.");
    // The text comes from the side that ran the discovery, and the page shows it word for word.
    m_watcher.endDiscovery(std::nullopt, why);
    ASSERT_NE(waitFor(*page, QStringLiteral("errorCard")), nullptr);
    EXPECT_EQ(text(*page, QStringLiteral("errorLabel")), why);
    EXPECT_TRUE(waitUntil([&] {
        auto* b = page->findChild<QPushButton*>(QStringLiteral("primaryActionButton"));
        return b && b->isVisible() && b->isEnabled() && b->text() == QStringLiteral("Connect school");
    }));
}

TEST_F(SchoolConnectionPageTest, TheDisconnectConfirmationIsDrawnAsDestructive) {
    saveConnection();
    serve(dispatchState());
    auto page = showPage();
    ASSERT_TRUE(clickWhenShown(*page, QStringLiteral("disconnectButton")));
    auto* confirm = waitFor<QPushButton>(*page, QStringLiteral("confirmDisconnectButton"));
    ASSERT_NE(confirm, nullptr);
    // Both styles are shared objects, so comparing addresses tells which one the button uses.
    EXPECT_EQ(confirm->style(), &SchoolDestructiveButtonStyle::shared());
    EXPECT_NE(confirm->style(), &BrandPrimaryButtonStyle::shared());
    ASSERT_TRUE(clickWhenShown(*page, QStringLiteral("cancelButton")));
}

// The page shows why the school watcher is off while its mints fail, and the line goes once a
// retry (on the watcher's own clock) gets a token.
TEST_F(SchoolConnectionPageTest, TheWatchersReasonShowsWhileItIsOff) {
    using namespace std::chrono_literals;
    schooltest::FakeRuntime runtime;
    // The retry waits on these timers and goes off when the test fires it, so no real seconds
    // pass.
    auto timers = std::make_shared<schooltest::FakeTimers>();
    SchoolWatcherService::Collaborators c;
    c.loadSessionToken = [] { return std::optional<QString>(servicetest::sessionToken); };
    c.ensureRuntimeInstalled = [] {};
    c.timers = timers;
    c.killGrace = 300ms;
    SchoolWatcherService watcher(c);
    service().on("POST", schooltest::watcherTokenPath, ScriptedReply::empty(503));
    service().on("DELETE", schooltest::watcherTokenPath, ScriptedReply::empty(204));
    serve(dispatchState());
    SchoolConnectionActions actions = m_watcher.actions();
    // The recorded actions stay, and the real watcher is added so that the page can read its
    // problem. The page is declared after the watcher and so is destroyed before it.
    actions.watcher = &watcher;
    // Built by hand because showPage() passes the recorded actions without a watcher.
    auto page =
        std::make_unique<NativeSchoolConnectionPage>([](const QString&) {}, m_navigation, nullptr, actions);
    page->resize(1000, 900);
    page->show();
    // The cards have to be there first, or the missing label would prove nothing.
    ASSERT_NE(waitFor(*page, QStringLiteral("actionCard")), nullptr);
    EXPECT_EQ(shown(*page, QStringLiteral("watcherProblemLabel")), nullptr);

    watcher.startIfAuthenticated();
    auto* reason = waitFor<QLabel>(*page, QStringLiteral("watcherProblemLabel"));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(), watcher.problem());
    EXPECT_TRUE(reason->text().contains(QStringLiteral("Orvanta could not be reached")));

    // Set before the timer is fired, otherwise the retry would meet the 503 again.
    service().on(
        "POST", schooltest::watcherTokenPath,
        ScriptedReply::json(200, QJsonDocument(QJsonObject{{"token", schooltest::watcherToken}}).toJson()));
    // The watcher sets its two-second retry some time after the failed mint, so the timer is
    // awaited before it is fired.
    ASSERT_TRUE(waitUntil([&] { return timers->has(2s); }));
    ASSERT_TRUE(timers->fire(2s));
    ASSERT_TRUE(waitUntil([&] { return watcher.isDaemonRunning(); }));
    // A label that was removed and one that is only hidden both count as gone.
    EXPECT_TRUE(waitUntil([&] {
        auto* label = page->findChild<QLabel*>(QStringLiteral("watcherProblemLabel"));
        return !label || !label->isVisible();
    }));
    // Awaited so that the daemon has ended before the watcher, its timers and the runtime are
    // destroyed.
    testsupport::await(watcher.stop());
}

// "Connect school" while a discovery started elsewhere (the web page's onboarding) still runs:
// the watcher refuses it, the error card says why, the button leaves "Working…", and the
// first run goes on.
TEST_F(SchoolConnectionPageTest, ConnectingWhileADiscoveryRunsShowsWhyInTheErrorCard) {
    using namespace std::chrono_literals;
    schooltest::FakeRuntime runtime;
    // Keeps the first discovery from ending by itself, so it is still running when the page asks
    // for its own.
    runtime.setBehaviour("discover", "hang");
    SchoolWatcherService::Collaborators c;
    c.loadSessionToken = [] { return std::optional<QString>(); };
    c.ensureRuntimeInstalled = [] {};
    c.timers = std::make_shared<schooltest::FakeTimers>();
    c.killGrace = 300ms;
    SchoolWatcherService watcher(c);
    bool firstEnded = false;
    watcher.openDiscovery([&](auto) { firstEnded = true; });

    serve(dispatchState([](QJsonObject& s) { s["connection"] = "disconnected"; }));
    SchoolConnectionActions actions = m_watcher.actions();
    // The watcher's callback gives only the connection found, while the page also expects the
    // reason. The reason is read when the run ends, since at the start there is none for this run
    // yet.
    actions.openDiscovery = [&watcher](SchoolConnectionActions::DiscoveryEnd done) {
        watcher.openDiscovery(
            [&watcher, done = std::move(done)](std::optional<SchoolPlatformConnection> found) {
                done(std::move(found), watcher.lastDiscoveryFailure());
            });
    };
    auto page =
        std::make_unique<NativeSchoolConnectionPage>([](const QString&) {}, m_navigation, nullptr, actions);
    page->resize(1000, 900);
    page->show();
    ASSERT_TRUE(clickWhenShown(*page, QStringLiteral("primaryActionButton")));
    ASSERT_NE(waitFor(*page, QStringLiteral("errorCard")), nullptr);
    EXPECT_EQ(text(*page, QStringLiteral("errorLabel")),
              QStringLiteral("School sign-in is already open in a browser window. Finish it there, or close "
                             "that window, then connect your school again."));
    EXPECT_TRUE(waitUntil([&] {
        auto* b = page->findChild<QPushButton*>(QStringLiteral("primaryActionButton"));
        return b && b->isVisible() && b->isEnabled() && b->text() == QStringLiteral("Connect school");
    }));
    // One run means that the refused request started nothing, and firstEnded still false means
    // that it didn't end the first run either.
    EXPECT_EQ(watcher.runningRunCount(), 1);
    EXPECT_FALSE(firstEnded);
    testsupport::await(watcher.stop());
    // firstEnded is declared after the watcher and goes first when the test returns, so the
    // callback that writes to it must have run by then.
    EXPECT_TRUE(waitUntil([&] { return firstEnded; }));
}

}  // namespace
