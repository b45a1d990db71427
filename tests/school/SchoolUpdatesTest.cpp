// School-update notifications: the school-change monitor against the fake service, with a
// notification daemon of the test's own on a private session bus and time moved by hand.
#include "app/AppDelegate.h"
#include "common/Clock.h"
#include "platform/Notifications.h"
#include "platform/Services.h"
#include "profile/NativeSettingsPage.h"
#include "profile/NativeSettingsRows.h"
#include "school/NativeMacSchoolNotifications.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "FakeNotificationDaemon.h"
#include "SchoolTestSupport.h"
#include "ServiceTestSupport.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QJsonArray>
#include <QLabel>
#include <QTest>

// Readable failures for answers compared with EXPECT_EQ.
void PrintTo(const NativeMacSchoolNotifications::State& state, std::ostream* os);
// GoogleTest finds this function by the namespace of the type it prints, which is the global one
// here, so it has to stay outside the unnamed namespace below. Without it a failed comparison
// would show the raw bytes of the state.
void PrintTo(const NativeMacSchoolNotifications::State& state, std::ostream* os) {
    *os << "{on: " << state.on << ", note: " << state.note.value_or(QStringLiteral("(none)")).toStdString()
        << "}";
}

namespace {

using Notifications = NativeMacSchoolNotifications;
using testsupport::FakeNotificationDaemon;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

const QString updatesDispatchPath = QStringLiteral("/api/native/dispatch");
// These four texts repeat what the student sees and are compared exactly, so a change of wording
// in the app has to be made here too.
const QString onNote = QStringLiteral("On for this computer");
const QString offNote = QStringLiteral("Off for this computer");
const QString unavailableNote =
    QStringLiteral("Notifications are unavailable \u2014 the desktop has no notification service");
const QString refusedNote = QStringLiteral("Cannot turn on \u2014 the desktop has no notification service");

// Leaves the revision key out when none is given, which is not the same input as a null or a 1.
// The fixed default updatedAt lets a test change the time alone.
QJsonObject updateRecord(const QString& id, std::optional<int> revision = std::nullopt,
                         const QString& updatedAt = QStringLiteral("2026-03-05T15:07:00Z")) {
    QJsonObject r{{"id", id}, {"kind", "assignment"}, {"source", "canvas"}, {"updatedAt", updatedAt}};
    if (revision) r.insert("revision", *revision);
    return r;
}

// The baseline set: ids a0 to a9, each at revision 2, so a test can raise a single revision or
// drop a record and know that nothing else differs.
QJsonArray tenRecords() {
    QJsonArray records;
    for (int i = 0; i < 10; ++i) records.append(updateRecord(QStringLiteral("a%1").arg(i), 2));
    return records;
}

// The service's answer; without `records` the key is left out.
QByteArray updatesSnapshot(const std::optional<QJsonArray>& records) {
    // The state part is the same in each answer, with its counts at zero, so whatever makes the
    // monitor notify must come from the records.
    QJsonObject answer{
        {"state",
         QJsonObject{
             {"connection", "connected"},
             {"macOnline", true},
             {"phonePaired", true},
             {"counts",
              QJsonObject{
                  {"assignment", 0}, {"message", 0}, {"grade", 0}, {"submission", 0}, {"deadline", 0}}}}}};
    // A missing key and an empty array are different answers to the monitor: the first teaches it
    // nothing, the second is a valid baseline.
    if (records) answer.insert("records", *records);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// Runs the monitor with its three outside dependencies replaced: the service gives scripted
// answers, the notification daemon records what is posted, and clock and timers move only when a
// test says so. A test sets the records, wakes the monitor, waits until it sleeps again and then
// reads the number of requests, the stored fingerprint and the daemon's calls.
class SchoolUpdates : public servicetest::ServiceTest {
protected:
    // The bus connection and the daemon are made once and shared by the tests of this suite.
    // Whether the daemon owns its service name can change within a test, so s_serving tracks that
    // separately.
    static void SetUpTestSuite() {
        s_daemonBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                    QStringLiteral("school-updates-daemon"));
        s_daemon = new FakeNotificationDaemon();
    }

    void SetUp() override {
        testsupport::resetUserDefaults();
        ServiceTest::SetUp();
        ASSERT_TRUE(s_daemonBus.isConnected()) << "the test needs a private session bus (dbus-run-session)";
        // A test that called stopServer() leaves the name free, so it is claimed again here. When
        // the daemon is already serving, a second claim is skipped.
        if (!s_serving) s_serving = s_daemon->serve(s_daemonBus);
        ASSERT_TRUE(s_serving);
        // The daemon outlives each test, so its recorded calls would otherwise count towards the
        // next one.
        s_daemon->calls.clear();
        // The clock reads m_uptime through this, so it follows later changes, but it must not
        // outlive the test object. TearDown resets it for that reason.
        common::Clock::setUptimeForTesting([this] { return m_uptime; });
        // Has to be in place before a test switches the monitor on, or the monitor would sleep on
        // real time.
        Notifications::setTimersForTesting(m_timers);
        answerWith(tenRecords());
    }

    void TearDown() override {
        // The monitor is stopped before the timers, the clock and the service it uses are taken
        // away. Waiting for delivery next keeps a late post from reaching the daemon during the
        // following test.
        Notifications::cancelMonitor();
        EXPECT_TRUE(delivered());
        Notifications::setTimersForTesting({});
        common::Clock::resetForTesting();
        ServiceTest::TearDown();
    }

    // The desktop's notification server goes away.
    static void stopServer() {
        // Giving up the name is what makes the desktop look as if it had no notification service.
        // The connection and the daemon object stay, so serve() can bring it back.
        ASSERT_TRUE(s_daemonBus.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
        s_serving = false;
    }

    void answerWith(const std::optional<QJsonArray>& records) {
        service().on("GET", updatesDispatchPath, ScriptedReply::json(200, updatesSnapshot(records)));
    }
    // Counts the requests made to the service, not the wake-ups. A wake-up that finds no check due
    // leaves this number alone.
    [[nodiscard]] size_t checks() { return service().requests("GET", updatesDispatchPath).size(); }
    // Reads the stored value itself, not the monitor's idea of it. An empty optional means nothing
    // is stored.
    static std::optional<QString> storedFingerprint() {
        return common::UserDefaults::string(QString::fromLatin1(Notifications::signatureKey));
    }
    // Tells "never set" from a stored false, which a plain boolean would merge.
    static std::optional<bool> storedSwitch() {
        return common::UserDefaults::storedBoolean(QString::fromLatin1(Notifications::enabledKey));
    }

    // Counts live monitor objects by their object name below the application, so a second monitor
    // started by mistake shows up even if it has not sent a request yet.
    static qsizetype monitors() {
        return QCoreApplication::instance()
            ->findChildren<QObject*>(QStringLiteral("schoolChangeMonitor"))
            .size();
    }
    // The monitor has finished a check and sleeps until the next.
    [[nodiscard]] bool sleeping() {
        // A pending timer is the sign that the monitor has come to rest. If one is already pending
        // this returns at once, so after firing a timer a test first waits for the expected
        // request where there is one.
        return waitUntil([&] { return !m_timers->pending().empty(); });
    }
    // Moves the uptime clock on by `elapsedMs` and lets the monitor's pending wake-up run out.
    void wakeAfter(qint64 elapsedMs) {
        ASSERT_TRUE(sleeping());
        // The clock moves before the timer fires, because the woken monitor reads the clock to
        // decide whether a check is due.
        m_uptime += elapsedMs;
        // Fires the wake-up by its own length, whatever elapsedMs is. That lets a test wake the
        // monitor too early, at 59 seconds, or far too late, as after a suspend.
        ASSERT_TRUE(m_timers->fire(std::chrono::milliseconds(m_timers->pending().front())));
    }
    // One more check on the minute, run to its end, with what it posted at the daemon.
    void nextCheck() {
        // Taken before the wake-up, so the wait below is for exactly one more request. This helper
        // suits only a wake-up that must send a request; while signed out it would time out.
        const size_t before = checks();
        wakeAfter(Notifications::checkInterval.count());
        ASSERT_TRUE(waitUntil([&] { return checks() == before + 1; }));
        ASSERT_TRUE(sleeping());
        // A test that expects no notification needs this: without it the daemon's list could be
        // empty just because the post is still on its way.
        ASSERT_TRUE(delivered());
    }
    // Every notification posted so far has reached the daemon (each post's call is answered).
    [[nodiscard]] static bool delivered() {
        // Each post keeps a call watcher below the notification centre until its reply comes, so
        // having no watchers left means that nothing is in flight.
        auto& centre = platform::Services::instance().notifications();
        return waitUntil([&] { return centre.findChildren<QDBusPendingCallWatcher*>().isEmpty(); });
    }

    static NativeMacSchoolNotifications::State await(QCoro::Task<NativeMacSchoolNotifications::State> task) {
        return testsupport::await(std::move(task));
    }

    static inline QDBusConnection s_daemonBus{QString()};
    // Stays alive between tests. SetUp clears its calls and claims the name again when needed.
    static inline FakeNotificationDaemon* s_daemon = nullptr;
    static inline bool s_serving = false;
    qint64 m_uptime = 5'000'000;
    // Shared with the notifications code through setTimersForTesting, so the test sees and fires
    // the very timers the monitor sleeps on.
    std::shared_ptr<schooltest::FakeTimers> m_timers = std::make_shared<schooltest::FakeTimers>();
};

TEST_F(SchoolUpdates, AChangeRaisesOneNotificationAMinuteLaterAndItsTapOpensTheSchoolConnectionPage) {
    EXPECT_EQ(await(Notifications::setEnabled(true)), (Notifications::State{true, onNote}));
    EXPECT_EQ(storedSwitch(), true);

    // The first check runs at once and only records a baseline.
    ASSERT_TRUE(waitUntil([&] { return storedFingerprint().has_value(); }));
    // The stored fingerprint proves the check has read the records, and the pending timer proves
    // it has finished. Both are needed before the counts below are final.
    ASSERT_TRUE(sleeping());
    EXPECT_EQ(checks(), 1u);
    EXPECT_EQ(service()
                  .requests("GET", updatesDispatchPath)
                  .front()
                  .query()
                  .queryItemValue("timeZone", QUrl::FullyDecoded),
              QString::fromLatin1(servicetest::testTimeZone));
    // The length of a digest written in hex, as in the fingerprint cases at the end of the file.
    EXPECT_EQ(storedFingerprint()->size(), 64);
    ASSERT_TRUE(delivered());
    EXPECT_TRUE(s_daemon->calls.isEmpty());

    // A minute from the end of the check, not before.
    wakeAfter(59'000);
    // The early wake-up must put the monitor back to sleep without a request, which is why
    // checks() is still 1.
    ASSERT_TRUE(sleeping());
    EXPECT_EQ(checks(), 1u);
    // Now 59,000 + 1,000 = 60,000 ms have passed since the first check, and the second one is due.
    wakeAfter(1'000);
    ASSERT_TRUE(waitUntil([&] { return checks() == 2; }));
    ASSERT_TRUE(sleeping());
    ASSERT_TRUE(delivered());
    EXPECT_TRUE(s_daemon->calls.isEmpty()) << "same records, no notification";

    // Only a changed updatedAt: no notification either.
    QJsonArray records = tenRecords();
    records[3] = updateRecord(QStringLiteral("a3"), 2, QStringLiteral("2026-03-06T08:00:00Z"));
    answerWith(records);
    // The third check. The fingerprint leaves updatedAt out, so a record that was merely touched
    // again does not bother the student.
    nextCheck();
    EXPECT_TRUE(s_daemon->calls.isEmpty());

    // One record's revision changes while the computer sleeps for ten minutes: the first wake
    // after the resume checks at once, and exactly one notification goes out.
    records[3] = updateRecord(QStringLiteral("a3"), 3);
    answerWith(records);
    // Ten minutes are ten intervals, yet just one check follows: missed checks are not made up.
    // That makes four in all: the baseline, the unchanged records, the changed time and this one.
    wakeAfter(600'000);
    ASSERT_TRUE(waitUntil([&] { return s_daemon->calls.size() == 1; }));
    EXPECT_EQ(checks(), 4u);
    const FakeNotificationDaemon::Call posted = s_daemon->calls.front();
    EXPECT_EQ(posted.summary, QStringLiteral("School update"));
    EXPECT_EQ(posted.body, QStringLiteral("Your school data changed. Open Orvanta to review it."));
    // The "default" action is what a desktop sends back when the notification itself is clicked;
    // without it the tap could not reach the app.
    EXPECT_TRUE(posted.actions.contains(QStringLiteral("default")));
    // The check that notified also stored the new fingerprint, so the same records now compare
    // equal.
    nextCheck();
    EXPECT_EQ(s_daemon->calls.size(), 1) << "the change is announced once";

    // The tap goes the way the app routes every notification tap.
    AppDelegate delegate{AppDelegate::Collaborators{}};
    // Connects the delegate to notification taps, and so has to come before the daemon's signal.
    delegate.observeNotifications();
    // Starts from another tab with the workspace hidden, so that both the selection and the
    // showing flag must be changed by the tap.
    NativeWorkspaceNavigation::shared().setSelection(NativeWorkspaceTab::today);
    NativeWorkspaceNavigation::shared().setShowing(false);
    ASSERT_TRUE(delivered());
    // Stands in for the click. The id is the one the daemon gave out for the posted notification,
    // which is how the app knows the tap is its own.
    emit s_daemon->ActionInvoked(posted.id, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([] { return NativeWorkspaceNavigation::shared().isShowing(); }));
    EXPECT_EQ(NativeWorkspaceNavigation::shared().selection(), NativeWorkspaceTab::schoolConnection);
}

TEST_F(SchoolUpdates, ChecksThatLearnNothingStoreNothing) {
    // Signed out with the switch on: no request at all.
    signOutLocally();
    // Being signed out does not refuse the switch: it goes on and the monitor runs, but its
    // wake-ups skip the request.
    ASSERT_TRUE(await(Notifications::setEnabled(true)).on);
    ASSERT_TRUE(sleeping());
    EXPECT_EQ(checks(), 0u);
    EXPECT_FALSE(storedFingerprint());

    // Signed in again, but the answer has no records, then the service fails: still nothing.
    KeyStore::saveSessionToken(servicetest::sessionToken);
    answerWith(std::nullopt);
    // These two checks do send a request and still store nothing. Treating a failed or incomplete
    // answer as an empty list would announce a change as soon as the service recovered.
    nextCheck();
    service().on("GET", updatesDispatchPath, ScriptedReply::json(500, R"({"message":"down"})"));
    nextCheck();
    EXPECT_FALSE(storedFingerprint());

    // An empty list is a baseline (the digest of nothing); records added later are a change.
    answerWith(QJsonArray{});
    // No fingerprint was stored before, so this first usable answer is recorded silently even
    // though the list is empty.
    nextCheck();
    EXPECT_EQ(storedFingerprint(),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_TRUE(s_daemon->calls.isEmpty());
    answerWith(tenRecords());
    nextCheck();
    // Going from no records to ten is announced, because the empty list counted as a real
    // baseline.
    EXPECT_EQ(s_daemon->calls.size(), 1);
}

TEST_F(SchoolUpdates, TurningOffForgetsTheFingerprintAndTurningOnAgainStartsANewBaseline) {
    // Twice in a row (launch and the settings page): one monitor.
    ASSERT_TRUE(await(Notifications::setEnabled(true)).on);
    // The second call must find the running monitor and leave it alone. A second monitor would
    // show below as two objects, two requests or two pending timers.
    ASSERT_TRUE(await(Notifications::setEnabled(true)).on);
    EXPECT_EQ(monitors(), 1);
    ASSERT_TRUE(sleeping());
    EXPECT_EQ(checks(), 1u);
    EXPECT_EQ(m_timers->pending().size(), 1u);

    // Turning off by the switch does four things: it stores false, forgets the fingerprint, stops
    // the monitor and ends its sleep.
    EXPECT_EQ(await(Notifications::setEnabled(false)), (Notifications::State{false, offNote}));
    EXPECT_EQ(storedSwitch(), false);
    EXPECT_FALSE(storedFingerprint());
    EXPECT_FALSE(Notifications::isMonitoring());
    EXPECT_TRUE(waitUntil([&] { return m_timers->pending().empty(); })) << "the sleeping monitor ended";
    // Off reads as off with no note: only the switch's own answer says "Off".
    EXPECT_EQ(await(Notifications::currentState()), (Notifications::State{false, std::nullopt}));

    // Records changed meanwhile, but the first check after turning on only records them.
    QJsonArray records = tenRecords();
    // With a0 gone the fingerprint would differ from the one of the first baseline, so a
    // fingerprint that had not been forgotten would lead to a notification here.
    records.removeAt(0);
    answerWith(records);
    ASSERT_TRUE(await(Notifications::setEnabled(true)).on);
    ASSERT_TRUE(waitUntil([&] { return storedFingerprint().has_value(); }));
    ASSERT_TRUE(sleeping());
    ASSERT_TRUE(delivered());
    // One check from before the pause and one after it. None ran while the switch was off.
    EXPECT_EQ(checks(), 2u);
    EXPECT_TRUE(s_daemon->calls.isEmpty());
}

TEST_F(SchoolUpdates, WithoutANotificationServerTheSwitchTurnsOffAndTheFingerprintStays) {
    ASSERT_TRUE(await(Notifications::setEnabled(true)).on);
    ASSERT_TRUE(waitUntil([&] { return storedFingerprint().has_value(); }));
    // Copied out, so it can be compared after the state changes below.
    const QString fingerprint = *storedFingerprint();
    ASSERT_TRUE(sleeping());

    stopServer();
    // Asking for the state is not a plain read: finding no server, it stores the switch as off and
    // stops the monitor. Unlike turning off by hand it keeps the fingerprint.
    EXPECT_EQ(await(Notifications::currentState()), (Notifications::State{false, unavailableNote}));
    EXPECT_EQ(storedSwitch(), false);
    EXPECT_FALSE(Notifications::isMonitoring());
    EXPECT_EQ(storedFingerprint(), fingerprint);
    // A refused attempt to turn on has its own note, and leaves both the stored switch and the
    // fingerprint as they were.
    EXPECT_EQ(await(Notifications::setEnabled(true)), (Notifications::State{false, refusedNote}));
    EXPECT_EQ(storedSwitch(), false);
    EXPECT_EQ(storedFingerprint(), fingerprint);
    EXPECT_EQ(checks(), 1u);

    // The server is back and the records changed meanwhile: the first check compares against
    // the fingerprint kept from before, so it notifies.
    s_serving = s_daemon->serve(s_daemonBus);
    // From here the daemon can take posts again, but the monitor stays off until the switch is
    // turned on.
    ASSERT_TRUE(s_serving);
    QJsonArray records = tenRecords();
    // An added record changes the fingerprint just as a raised revision does.
    records.append(updateRecord(QStringLiteral("b1")));
    answerWith(records);
    ASSERT_TRUE(await(Notifications::setEnabled(true)).on);
    EXPECT_TRUE(waitUntil([&] { return s_daemon->calls.size() == 1; }));
}

TEST_F(SchoolUpdates, TheMonitorComesBackAtLaunchWhenTheSwitchIsOnAndStopsAtQuit) {
    Notifications::startIfEnabled();  // never switched on
    EXPECT_EQ(monitors(), 0);

    // Writes the stored switch directly, as an earlier run of the app would have left it, without
    // starting a monitor.
    common::UserDefaults::set(QString::fromLatin1(Notifications::enabledKey), true);
    Notifications::startIfEnabled();
    ASSERT_TRUE(waitUntil([&] { return checks() == 1; }));
    ASSERT_TRUE(sleeping());
    EXPECT_EQ(monitors(), 1);

    AppDelegate::Collaborators collaborators;
    // The first two shutdown steps are replaced by tasks that finish at once, and the third is the
    // app's real one. What the test sees at quit is therefore the monitor's own cancellation.
    collaborators.stopDispatch = []() -> QCoro::Task<void> { co_return; };
    collaborators.stopSchoolWatcher = []() -> QCoro::Task<void> { co_return; };
    collaborators.cancelSchoolMonitor = AppDelegate::Collaborators::live().cancelSchoolMonitor;
    AppDelegate delegate(collaborators);
    // Waits for the shutdown to finish, so the monitor must be gone by the time this returns and
    // not at some later moment.
    testsupport::await(delegate.applicationWillTerminate());
    EXPECT_EQ(monitors(), 0);
    EXPECT_TRUE(waitUntil([&] { return m_timers->pending().empty(); }));
    // Because the stored value survives, startIfEnabled() can bring the monitor back at the next
    // launch.
    EXPECT_EQ(storedSwitch(), true) << "quitting leaves the switch as it was";
}

TEST_F(SchoolUpdates, TheSettingsSwitchShowsEachState) {
    NativeAccount account;
    account.email = QStringLiteral("student@school.org");
    // Builds a new page each time, since the page asks for the notification state when it is
    // opened and not continually.
    const auto open = [&] {
        auto page = std::make_unique<NativeSettingsPage>(account, NativeSettingsPageModel::Callbacks{},
                                                         NativeWorkspaceNavigation::shared());
        page->resize(900, 900);
        page->show();
        return page;
    };
    const auto row = [](QWidget& page) {
        return page.findChild<QWidget*>(QStringLiteral("schoolUpdatesRow"));
    };
    // Looks the label up again on each call, inside the row, so other rows with a label of that
    // name do not get in the way.
    const auto note = [&](QWidget& page) {
        return row(page)->findChild<QLabel*>(QStringLiteral("noteLabel"))->text();
    };
    const auto toggle = [&](QWidget& page) { return row(page)->findChild<NativeSwitch*>(); };

    auto page = open();
    ASSERT_TRUE(row(*page));
    EXPECT_FALSE(toggle(*page)->isChecked());
    // currentState() gives no note for a switch that is off, so this text comes from the page
    // itself.
    EXPECT_EQ(note(*page), offNote);

    // The switch holds still until the desktop has answered.
    QTest::mouseClick(toggle(*page), Qt::LeftButton);
    // The switch is disabled while the request is under way, so its being enabled again marks the
    // moment when its position and note are final.
    ASSERT_TRUE(waitUntil([&] { return toggle(*page)->isEnabled(); }));
    EXPECT_TRUE(toggle(*page)->isChecked());
    EXPECT_EQ(note(*page), onNote);
    EXPECT_TRUE(Notifications::isMonitoring());

    // Shown again on a desktop without a notification service.
    stopServer();
    // The new page is built before the assignment destroys the old one, so for a short time both
    // exist.
    page = open();
    // The state arrives after the page is shown, which is why the note is waited for and not read
    // at once.
    ASSERT_TRUE(waitUntil([&] { return note(*page) == unavailableNote; }));
    EXPECT_FALSE(toggle(*page)->isChecked());

    EXPECT_FALSE(Notifications::isMonitoring());

    QTest::mouseClick(toggle(*page), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toggle(*page)->isEnabled(); }));
    // The click asked for on, but without a server the switch goes back to off, and the note
    // changes from "unavailable" to "cannot turn on".
    EXPECT_FALSE(toggle(*page)->isChecked());
    EXPECT_EQ(note(*page), refusedNote);
}

// The fingerprint, by cases whose digests were worked out apart from the app.
struct FingerprintCase {
    // Also becomes the end of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    QJsonArray records;
    const char* digest;
};

class SchoolUpdateFingerprint : public ::testing::TestWithParam<FingerprintCase> {};

std::vector<NativeDispatchRecord> decodedRecords(const QJsonArray& records) {
    std::vector<NativeDispatchRecord> decoded;
    for (const QJsonValue& r : records) {
        // Goes through JSON text and the app's own decoder and does not fill in the record
        // directly, so a missing revision is handled just as it is in a real answer.
        decoded.push_back(NativeDispatchRecord::decode(
            common::JsonReader::fromDocument(QJsonDocument(r.toObject()).toJson())));
    }
    return decoded;
}

// Here the source comes first and the revision has to be given, with std::nullopt to leave the key
// out. updatedAt can be changed alone, to show that it does not count.
QJsonObject line(const char* source, const char* kind, const QString& id, std::optional<int> revision,
                 const char* updatedAt = "2026-01-01T00:00:00Z") {
    QJsonObject r{{"id", id}, {"kind", kind}, {"source", source}, {"updatedAt", updatedAt}};
    if (revision) r.insert("revision", *revision);
    return r;
}

TEST_P(SchoolUpdateFingerprint, IsTheDigestOfTheSortedLines) {
    // Compares whole digests, so a difference in one character of a line, in the order or in the
    // handling of Unicode shows up.
    EXPECT_EQ(Notifications::signature(decodedRecords(GetParam().records)), QLatin1String(GetParam().digest));
}

// Shared by two cases that list the same three records in different orders, so they can both pass
// only if the lines are sorted first.
constexpr const char* threeRecords = "29b11892d74080e7c752a38bfbb45d4d3b386d56580113931a12ac84bdadfc0a";

// In the Unicode case the sorted order is f, é, U+FF5E, U+1F600. Composed, é is U+00E9 and comes
// after f at U+0066; left as e plus U+0301 it would start with U+0065 and come first. In UTF-16
// the emoji starts with the unit D83D, which is below FF5E, so sorting by units would put it
// before U+FF5E.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchoolUpdateFingerprint,
    ::testing::Values(
        FingerprintCase{"Empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        FingerprintCase{"OneRecordWithoutRevisionCountsAsRevisionOne",
                        {line("canvas", "assignment", "a1", std::nullopt)},
                        "b55754866fa0a04f281714f463a926148746e5da9d9511a0bc9bc2c135e86922"},
        FingerprintCase{"RevisionOneIsTheSameLine",
                        {line("canvas", "assignment", "a1", 1, "2030-05-05T05:05:05Z")},
                        "b55754866fa0a04f281714f463a926148746e5da9d9511a0bc9bc2c135e86922"},
        FingerprintCase{"RevisionZeroIsAnother",
                        {line("canvas", "assignment", "a1", 0)},
                        "845100898464db4bef525d2c23543e202cf1cf0f86b9f280e74b0e0223fec297"},
        FingerprintCase{"SortedWhateverTheOrder",
                        {line("managebac", "grade", "g2", std::nullopt), line("canvas", "message", "m7", 3),
                         line("canvas", "assignment", "a1", 1)},
                        threeRecords},
        FingerprintCase{"SortedInAnotherOrder",
                        {line("canvas", "message", "m7", 3), line("canvas", "assignment", "a1", 1),
                         line("managebac", "grade", "g2", std::nullopt)},
                        threeRecords},
        // By code point of the composed form: U+FF5E before U+1F600 (UTF-16 order would swap
        // them), and a decomposed é after "f".
        FingerprintCase{
            "UnicodeLinesInCodePointOrderOfTheirComposedForm",
            {line("s", "k", QStringLiteral("\U0001F600"), 1), line("s", "k", QStringLiteral("e\u0301"), 2),
             line("s", "k", QStringLiteral("\uFF5E"), 1), line("s", "k", QStringLiteral("f"), 2)},
            "4848c67841bddca9bef2300cf1492a8e54ad1a545bd9b0a733edef871b07a882"}),
    [](const ::testing::TestParamInfo<FingerprintCase>& c) { return std::string(c.param.name); });

}  // namespace
