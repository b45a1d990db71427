/*
 * Runs a NativeProfilePageModel against the scripted fake service and checks the state and status
 * notes it exposes. The fixture registers a good reply for five GET routes; a test then replaces
 * the replies it cares about, awaits load() and reads the model. The account and workspace
 * requests decide whether a load succeeds, while dispatch, reminders and work days only feed notes
 * that have fallback texts.
 */
#include "ProfileTestSupport.h"

#include "profile/NativeProfilePageModel.h"

namespace {

using namespace profiletest;

const QByteArray modelWorkspaceJson =
    R"({"reviews": [{"id": "r1", "subject": "biology", "level": "hl", "totalScore": 20, "totalMax": 24,
  "pct": 72.5, "date": "2025-02-01", "criteria": [{"name": "Analysis", "score": 6, "scoreMax": 8}]}],
  "plans": []})";

const QByteArray countsJson =
    R"("counts": {"assignment": 0, "message": 0, "grade": 0, "submission": 0, "deadline": 0})";

// The state argument is a bare run of JSON members without braces, and must not be empty because a
// comma follows it directly. For example, "macOnline": true becomes {"state": {"macOnline": true,
// "phonePaired": false, "counts": {...}}}.
QByteArray dispatchJson(const QByteArray& state) {
    return R"({"state": {)" + state + R"(, "phonePaired": false, )" + countsJson + "}}";
}

class ProfilePage : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        service().on("GET", "/api/native/me", ScriptedReply::json(200, accountJson));
        service().on("GET", "/api/native/profile-workspace", ScriptedReply::json(200, modelWorkspaceJson));
        // The spaces around the Mac name are deliberate: the note is expected to read "Offline ·
        // Study Mac", so the name has to be trimmed.
        service().on(
            "GET", "/api/native/dispatch",
            ScriptedReply::json(200, dispatchJson(R"("connection": "connected", "source": "ManageBac",
                         "macOnline": false, "macName": "  Study Mac ")")));
        // Two of the three reminders are active and one is done, which is why the note must say 2.
        service().on("GET", "/api/native/reminders", ScriptedReply::json(200, R"({"reminders": [
                         {"id": "1", "title": "a", "subject": "s", "importance": "low", "dueDate": "d", "remindAt": "r", "status": "active"},
                         {"id": "2", "title": "b", "subject": "s", "importance": "low", "dueDate": "d", "remindAt": "r", "status": "done"},
                         {"id": "3", "title": "c", "subject": "s", "importance": "low", "dueDate": "d", "remindAt": "r", "status": "active"}],
                         "subjects": []})"));
        // Day 5 reads FRI and day 1 reads MON, in the order received; 9 is no weekday and is
        // dropped, giving "FRI · MON".
        service().on("GET", "/api/native/work-days", ScriptedReply::json(200, R"({"days": [5, 1, 9]})"));
    }
    // Constructed with the fixture, before SetUp registers the replies, so requests have to wait
    // for load().
    NativeProfilePageModel model{onOpenWeb(), navigation()};
};

TEST_F(ProfilePage, LoadsAccountWorkspaceAndTheStatusRows) {
    EXPECT_EQ(model.schoolStatusNote(), QStringLiteral("Status unavailable"));
    EXPECT_EQ(model.reminderStatusNote(), QStringLiteral("Reminder status unavailable"));
    EXPECT_EQ(model.workDaysNote(), QStringLiteral("Not set"));
    await(model.load());
    ASSERT_TRUE(model.account());
    ASSERT_TRUE(model.workspace());
    EXPECT_FALSE(model.loading());
    EXPECT_FALSE(model.error());
    EXPECT_EQ(profileDisplayName(*model.account()), QStringLiteral("Mai Linh"));
    EXPECT_EQ(model.schoolStatusNote(), QStringLiteral("Connected · ManageBac"));
    EXPECT_EQ(model.macStatusNote(), QStringLiteral("Offline · Study Mac"));
    EXPECT_EQ(model.reminderStatusNote(), QStringLiteral("2 active reminders"));
    EXPECT_EQ(model.workDaysNote(), QStringLiteral("FRI · MON"));
}

// The connection value is matched with its case, so "Connected" counts as not connected. An empty
// source leaves no trailing separator, and a Mac that is offline and has no name reads "Not
// paired" rather than "Offline".
TEST_F(ProfilePage, StatusNotesFollowTheSnapshotExactly) {
    struct Row {
        QByteArray state;
        const char* school;
        const char* mac;
    };
    const Row rows[] = {
        {R"("connection": "Connected", "macOnline": true)", "Not connected", "Online"},
        {R"("connection": "connected", "source": "", "macOnline": false)", "Connected", "Not paired"},
        {R"("connection": "connected", "macOnline": true, "macName": "Desk")", "Connected", "Online · Desk"},
    };
    for (const auto& row : rows) {
        // Registering the route again replaces its reply, while the other four routes keep those
        // from SetUp. The model is reused, so each row must also overwrite the notes of the row
        // before.
        service().on("GET", "/api/native/dispatch", ScriptedReply::json(200, dispatchJson(row.state)));
        await(model.load());
        EXPECT_EQ(model.schoolStatusNote(), QString::fromUtf8(row.school)) << row.state.constData();
        EXPECT_EQ(model.macStatusNote(), QString::fromUtf8(row.mac)) << row.state.constData();
    }
}

TEST_F(ProfilePage, EitherRequiredRequestFailingLeavesNeitherAndTheOptionalOnesFailSilently) {
    service().on("GET", "/api/native/profile-workspace",
                 ScriptedReply::json(500, R"({"message": "Profile is resting"})"));
    await(model.load());
    EXPECT_FALSE(model.account());  // the account received is dropped too
    EXPECT_FALSE(model.workspace());
    EXPECT_EQ(model.error(), QStringLiteral("Profile is resting"));
    // The dispatch request is not sent at all once a required one has failed.
    EXPECT_EQ(count("GET", "/api/native/dispatch"), 0u);

    signOutLocally();
    await(model.load());
    EXPECT_EQ(model.error(), QStringLiteral("Sign in to use this feature."));
    model.signIn();
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("/native-login")});

    // With the session and workspace restored, the two optional routes fail in different ways, one
    // by status and one by an unreadable body. Both notes fall back to their defaults without
    // setting an error, and the reminders still arrive.
    KeyStore::saveSessionToken(servicetest::sessionToken);
    service().on("GET", "/api/native/profile-workspace", ScriptedReply::json(200, modelWorkspaceJson));
    service().on("GET", "/api/native/dispatch", ScriptedReply::json(503, "{}"));
    service().on("GET", "/api/native/work-days", ScriptedReply::text(200, "not json"));
    await(model.load());
    EXPECT_FALSE(model.error());
    EXPECT_EQ(model.macStatusNote(), QStringLiteral("Status unavailable"));
    EXPECT_EQ(model.workDaysNote(), QStringLiteral("Not set"));
    EXPECT_EQ(model.reminderStatusNote(), QStringLiteral("2 active reminders"));

    // A later failure keeps what is shown.
    service().on("GET", "/api/native/me", ScriptedReply::json(500, "{}"));
    // This reply carries no message, so the error text is built from the status code, unlike
    // "Profile is resting" above.
    await(model.load());
    EXPECT_TRUE(model.account());
    EXPECT_EQ(model.error(), QStringLiteral("Request failed (500)."));
}

TEST_F(ProfilePage, TheLoadStartedLastWins) {
    // The enqueued reply serves one request only, so the first load gets old_name and is held,
    // while the second gets the account registered in SetUp.
    const auto held = gate();
    service().enqueue(
        "GET", "/api/native/me",
        ScriptedReply::json(200, R"({"user": {"email": "old@x.org", "username": "old_name"}})").heldBy(held));
    auto first = model.load();
    // The first request must have taken the held reply before the second load starts; otherwise
    // the second could take it and never finish.
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    await(model.load());
    EXPECT_EQ(model.account()->username, QStringLiteral("mai_linh"));
    // The older reply now arrives after the newer one, and must change neither the account nor the
    // loading flag.
    held->release();
    await(std::move(first));
    EXPECT_EQ(model.account()->username, QStringLiteral("mai_linh"));
    EXPECT_FALSE(model.loading());
}

TEST_F(ProfilePage, RowsOpenTheirPagesWithTheProfileOnTheBackStack) {
    navigation().setSelection(NativeWorkspaceTab::profile);
    model.open(NativeWorkspaceTab::reminders);
    EXPECT_EQ(navigation().selection(), NativeWorkspaceTab::reminders);
    EXPECT_EQ(navigation().history(), QList<NativeWorkspaceTab>{NativeWorkspaceTab::profile});
}

}  // namespace
