/*
 * Checks the settings page model: analytics consent, the school-update switch, sign-out and
 * account deletion. The scripted service answers the requests, HeldSchoolUpdates stands in for the
 * notification switch, and the callbacks write to one event list, so a test can compare what the
 * model asked of each. Held replies keep an operation in flight while the test looks at the busy
 * state or presses again. One test calls the real notification functions instead. Stored values
 * must be set before a model is built, because the tests read its first state from them.
 */
#include "ProfileTestSupport.h"

#include "common/UserDefaults.h"
#include "profile/NativeSettingsPageModel.h"

#include <QElapsedTimer>

namespace {

using namespace profiletest;

using State = NativeMacSchoolNotifications::State;

// A school-update switch whose answers the test holds and gives.
struct HeldSchoolUpdates {
    // What the model asked for, in order: "current", "on" or "off". A flip is noted before it
    // waits, so it shows here even while held.
    std::vector<QString> calls;
    bool holding = false;  // setEnabled answers only once this is false
    // Copied when the answer is given, not when it is asked for, so a test can change it while a
    // flip is held.
    State answer{false, QStringLiteral("Off for this computer")};

    // Both functions capture this struct, so it must outlive the models and tasks that use them.
    // As a member of the fixture it outlives the models local to a test.
    NativeSettingsPageModel::SchoolUpdates seam() {
        return {[this]() -> QCoro::Task<State> {
                    calls.push_back(QStringLiteral("current"));
                    State copy = answer;  // g++ 12 would move a member out on co_return
                    co_return copy;
                },
                [this](bool on) -> QCoro::Task<State> {
                    calls.push_back(on ? QStringLiteral("on") : QStringLiteral("off"));
                    // Waits on a 5 ms timer, which lets the event loop run between looks. A plain
                    // loop would block the thread on which the test clears the flag.
                    while (holding) {
                        QTimer pause;
                        pause.setSingleShot(true);
                        pause.start(5);
                        co_await pause;
                    }
                    State copy = answer;
                    co_return copy;
                }};
    }
};

class SettingsPage : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // Both keys start absent, so a value stored by an earlier test can't decide what a new
        // model shows.
        common::UserDefaults::remove(QString::fromLatin1(NativeSettingsPageModel::analyticsConsentKey));
        common::UserDefaults::remove(QString::fromLatin1(NativeMacSchoolNotifications::enabledKey));
    }
    NativeAccount account() const {
        NativeAccount a;
        a.email = QStringLiteral("student@school.org");
        return a;
    }
    // The sign-out and consent callbacks share this list, so a test sees the calls and their
    // order, and an unexpected extra one fails the comparison.
    std::vector<QString> events;
    std::optional<QString> webCookie;
    // The callbacks capture the fixture and read webCookie when called, so a test can set the
    // cookie after it has built the model.
    NativeSettingsPageModel::Callbacks callbacks() {
        return {onOpenWeb(), [this] { events.push_back(QStringLiteral("signOut")); },
                [this](bool on) {
                    events.push_back(on ? QStringLiteral("consent on") : QStringLiteral("consent off"));
                },
                [this] { return webCookie; }};
    }
    HeldSchoolUpdates school;
};

TEST_F(SettingsPage, AnalyticsIsOnOnlyForGrantedAndEachFlipIsStoredAndPassedOn) {
    // Consent must be the exact text "granted"; an absent value, another case or "true" counts as
    // off.
    const std::pair<std::optional<QString>, bool> rows[] = {{std::nullopt, false},
                                                            {QStringLiteral("denied"), false},
                                                            {QStringLiteral("granted"), true},
                                                            {QStringLiteral("Granted"), false},
                                                            {QStringLiteral("true"), false}};
    for (const auto& [stored, on] : rows) {
        if (stored) {
            common::UserDefaults::set(QString::fromLatin1(NativeSettingsPageModel::analyticsConsentKey),
                                      *stored);
        } else {
            common::UserDefaults::remove(QString::fromLatin1(NativeSettingsPageModel::analyticsConsentKey));
        }
        // Each row needs a new model, built after the row's value is stored.
        NativeSettingsPageModel model(account(), callbacks(), navigation(), school.seam());
        EXPECT_EQ(model.analyticsOn(), on) << stored.value_or("absent").toStdString();
    }
    // The last row left "true" stored, which counts as off, so this model starts off and both
    // flips below are real changes.
    NativeSettingsPageModel model(account(), callbacks(), navigation(), school.seam());
    model.setAnalytics(true);
    EXPECT_EQ(common::UserDefaults::string(QString::fromLatin1(NativeSettingsPageModel::analyticsConsentKey)),
              QStringLiteral("granted"));
    model.setAnalytics(false);
    EXPECT_EQ(common::UserDefaults::string(QString::fromLatin1(NativeSettingsPageModel::analyticsConsentKey)),
              QStringLiteral("denied"));
    // Two entries for two flips: building the six models reported no consent.
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("consent on"), QStringLiteral("consent off")}));
}

TEST_F(SettingsPage, SchoolUpdatesShowTheStoredSwitchThenTheAnswersAndIgnoreFlipsWhileBusy) {
    common::UserDefaults::set(QString::fromLatin1(NativeMacSchoolNotifications::enabledKey), true);
    NativeSettingsPageModel model(account(), callbacks(), navigation(), school.seam());
    // Before any answer the model shows the stored switch with a note of its own.
    EXPECT_TRUE(model.schoolUpdatesOn());
    EXPECT_EQ(model.schoolUpdatesNote(), QStringLiteral("On for this computer"));
    // The answer has no note, so the model words one from the state. The answer also wins over the
    // stored true.
    school.answer = {false, std::nullopt};
    await(model.refresh());
    EXPECT_FALSE(model.schoolUpdatesOn());
    EXPECT_EQ(model.schoolUpdatesNote(), QStringLiteral("Off for this computer"));

    school.holding = true;
    school.answer = {false,
                     QStringLiteral("Permission denied — enable notifications in your desktop settings")};
    // Not awaited: the flip stays at the held answer while the test checks what is shown in the
    // meantime.
    auto flip = model.setSchoolUpdates(true);
    EXPECT_TRUE(model.schoolUpdatesOn());  // shown at once
    EXPECT_TRUE(model.schoolUpdatesBusy());
    await(model.setSchoolUpdates(false));  // ignored while busy
    // Must come before the await below, or the flip would go on waiting for its answer.
    school.holding = false;
    await(std::move(flip));
    EXPECT_FALSE(model.schoolUpdatesBusy());
    // The answer says off, so the switch goes back from the value shown at once, and the note
    // gives the reason.
    EXPECT_FALSE(model.schoolUpdatesOn());
    EXPECT_EQ(model.schoolUpdatesNote(), school.answer.note);
    // No "off" here: the flip made while busy never reached the switch.
    EXPECT_EQ(school.calls, (std::vector<QString>{QStringLiteral("current"), QStringLiteral("on")}));
}

TEST(SchoolUpdatesSwitch, OffSucceedsAndForgetsTheStoredSignature) {
    // Both values are stored first, so the checks below see them changed by setEnabled(false) and
    // not merely absent from the start.
    common::UserDefaults::set(QString::fromLatin1(NativeMacSchoolNotifications::enabledKey), true);
    common::UserDefaults::set(QString::fromLatin1(NativeMacSchoolNotifications::signatureKey),
                              QStringLiteral("abc"));
    const auto state = testsupport::await(NativeMacSchoolNotifications::setEnabled(false));
    EXPECT_FALSE(state.on);
    EXPECT_EQ(state.note, QStringLiteral("Off for this computer"));
    EXPECT_EQ(
        common::UserDefaults::storedBoolean(QString::fromLatin1(NativeMacSchoolNotifications::enabledKey)),
        false);
    EXPECT_FALSE(
        common::UserDefaults::contains(QString::fromLatin1(NativeMacSchoolNotifications::signatureKey)));
    EXPECT_FALSE(testsupport::await(NativeMacSchoolNotifications::currentState()).on);
}

TEST_F(SettingsPage, SignOutTurnsSchoolUpdatesOffTellsTheServiceWithTheStoredTokenThenSignsOutLocally) {
    service().on("POST", "/api/auth/logout", ScriptedReply::json(200, "{}"));
    NativeSettingsPageModel model(account(), callbacks(), navigation(), school.seam());
    await(model.signOut());
    // Sign-out asks for off even though no switch was stored as on.
    EXPECT_EQ(school.calls, std::vector<QString>{QStringLiteral("off")});
    const auto logouts = service().requests("POST", "/api/auth/logout");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].header("cookie"), "ov_session=" + servicetest::sessionToken.toUtf8());
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("signOut")});
}

// The keyring locked after the session was read: the logout still names it, and a second press
// while the sign-out runs does nothing.
TEST_F(SettingsPage, SignOutRunsOnceWithTheSessionInMemoryOrElseTheWebCookie) {
    auto locked = std::make_unique<testsupport::FakeSecretStore>();
    // The store moves into Services below; this pointer serves to change its status later and is
    // valid only until another store replaces it.
    testsupport::FakeSecretStore* store = locked.get();
    store->put({QString::fromLatin1(KeyStore::service), QString::fromLatin1(KeyStore::account)}, "kept-in-memory");
    platform::Services::instance().setSecretStore(std::move(locked));
    // The order matters: forget the token in memory, read it once from the new store so that it is
    // kept, and only then lock the store. Locked any earlier, the store could not have supplied
    // the token.
    KeyStore::invalidateSessionToken();
    ASSERT_EQ(KeyStore::sessionToken(), QStringLiteral("kept-in-memory"));
    store->forcedStatus = testsupport::FakeSecretStore::Status::locked;

    const auto held = gate();
    service().enqueue("POST", "/api/auth/logout", ScriptedReply::json(200, "{}").heldBy(held));
    NativeSettingsPageModel model(account(), callbacks(), navigation(), school.seam());
    // The held logout keeps this sign-out running, so the second press meets a model that is still
    // busy.
    auto first = model.signOut();
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    EXPECT_TRUE(model.signingOut());
    await(model.signOut());  // a second press
    held->release();
    await(std::move(first));
    EXPECT_FALSE(model.signingOut());
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("signOut")});
    EXPECT_EQ(school.calls, std::vector<QString>{QStringLiteral("off")});
    auto logouts = service().requests("POST", "/api/auth/logout");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].header("cookie"), QByteArray("ov_session=kept-in-memory"));

    // Nothing in the key store: the web view's cookie names the session.
    KeyStore::deleteSessionToken();
    // The same model can sign out again, since the first run has cleared its busy state, and the
    // callback reads this new value.
    webCookie = QStringLiteral("from-the-web-view");
    service().enqueue("POST", "/api/auth/logout", ScriptedReply::json(200, "{}"));
    await(model.signOut());
    logouts = service().requests("POST", "/api/auth/logout");
    ASSERT_EQ(logouts.size(), 2u);
    EXPECT_EQ(logouts[1].header("cookie"), QByteArray("ov_session=from-the-web-view"));
    // The fresh store replaces the locked one, so `store` must not be used from here on. The token
    // in memory is dropped as well, to leave nothing for later tests.
    platform::Services::instance().setSecretStore(std::make_unique<testsupport::FakeSecretStore>());
    KeyStore::invalidateSessionToken();
}

TEST_F(SettingsPage, ASlowLogoutDoesNotHoldTheLocalSignOutPastItsBound) {
    const auto held = gate();
    // The reply stays held until after the checks, so only the time bound can end the sign-out.
    service().on("POST", "/api/auth/logout", ScriptedReply::json(200, "{}").heldBy(held));
    NativeSettingsPageModel model(account(), callbacks(), navigation(), school.seam());
    QElapsedTimer elapsed;
    elapsed.start();
    await(model.signOut());
    EXPECT_TRUE(held->isWaiting());
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("signOut")});
    // It did give the service its time (Qt's coarse timers may fire up to 5% early).
    EXPECT_GE(elapsed.elapsed(), NativeSettingsPageModel::signOutNetworkBoundMs * 9 / 10);
    held->release();
}

TEST_F(SettingsPage, DeletionSignsOutWithoutALogoutAndAFailureStaysInTheSheet) {
    NativeSettingsPageModel model(account(), callbacks(), navigation(), school.seam());
    // The text for the sheet comes from the "message" field of this failed reply.
    service().enqueue("DELETE", "/api/native/account/delete",
                      ScriptedReply::json(500, R"({"message": "Deletion is paused"})"));
    model.openDelete();
    await(model.deleteAccount());
    EXPECT_TRUE(model.deleteOpen());
    EXPECT_FALSE(model.deleteBusy());
    EXPECT_EQ(model.deleteError(), QStringLiteral("Deletion is paused"));
    // A failed deletion keeps the student signed in: no callback has run.
    EXPECT_TRUE(events.empty());
    model.cancelDelete();
    model.openDelete();
    EXPECT_FALSE(model.deleteError());  // no old error on a fresh sheet

    const auto held = gate();
    // A 204 without a body counts as success.
    service().enqueue("DELETE", "/api/native/account/delete", ScriptedReply::empty(204).heldBy(held));
    auto deleting = model.deleteAccount();
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    EXPECT_TRUE(model.deleteBusy());
    model.cancelDelete();  // does nothing while deleting
    EXPECT_TRUE(model.deleteOpen());
    held->release();
    await(std::move(deleting));
    EXPECT_FALSE(model.deleteOpen());
    EXPECT_FALSE(model.deleteBusy());
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("signOut")});
    // One "off" for two attempts: the failed deletion left the school updates alone.
    EXPECT_EQ(school.calls, std::vector<QString>{QStringLiteral("off")});
    EXPECT_EQ(count("POST", "/api/auth/logout"), 0u);
    EXPECT_EQ(count("DELETE", "/api/native/account/delete"), 2u);
}

TEST_F(SettingsPage, SignedOutOffersSignInAndBackFallsBackToTheProfile) {
    NativeSettingsPageModel model(std::nullopt, callbacks(), navigation(), school.seam());
    EXPECT_FALSE(model.isSignedIn());
    // Without an account the note is a general line; setAccount() below replaces it with the email
    // on the same model.
    EXPECT_EQ(model.accountNote(), QStringLiteral("Profile, identity and account details"));
    model.signIn();
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("/native-login")});
    model.setAccount(account());
    EXPECT_EQ(model.accountNote(), QStringLiteral("student@school.org"));

    // Selected directly, with no earlier tab to return to, so back() goes to the profile.
    navigation().setSelection(NativeWorkspaceTab::settings);
    model.back();
    EXPECT_EQ(navigation().selection(), NativeWorkspaceTab::profile);
    EXPECT_EQ(NativeSettingsPageModel::privacyURL().path(), QStringLiteral("/privacy"));
    // The encoded form is compared because it shows the space in the subject as %20.
    EXPECT_EQ(QString::fromLatin1(NativeSettingsPageModel::supportURL().toEncoded()),
              QStringLiteral("mailto:support@orvanta.com?subject=Orvanta%20support"));
}

}  // namespace
