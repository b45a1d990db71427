/*
 * Runs the Today page model against a scripted HTTP service and checks three things: what the page
 * shows, which requests leave with which bodies, and what is left in the shared navigation. A test
 * scripts its replies first, then builds a model, runs an action to its end with `await` and reads
 * the state back. Replies set with `on` stand for later requests too, while those set with
 * `enqueue` serve one request and go first. Tests about timing hold a reply behind a gate, wait
 * until the request sits there, act, and then release it. The navigation belongs to the fixture,
 * so it outlives a model and carries over between the rounds of a table unless a round resets it.
 */
#include "workspace/NativeTodayPageModel.h"

#include "platform/Services.h"
#include "service/PageError.h"
#include "workspace/NativeTodoPageModel.h"

#include "WorkspaceFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace workspacetest;
using Content = NativeTodayPageModel::Content;

class TodayModelTest : public WorkspaceTest {
protected:
    // The callback writes into `m_opened` through `this`, so a model must not outlive its fixture.
    // The tests keep each model in a local variable, which is gone before the fixture is torn
    // down.
    std::unique_ptr<NativeTodayPageModel> makeModel() {
        return std::make_unique<NativeTodayPageModel>(m_navigation,
                                                      [this](const QString& path) { m_opened << path; });
    }
    // This is a standing answer, so later reloads in the same test get the same day again unless a
    // queued reply is waiting. Calling it again, as table rounds do, replaces the day.
    void serveDay(const QJsonObject& model) {
        service().on("GET", todayPath, ScriptedReply::json(200, todayAnswer(model)));
    }
    // A loaded page on a day whose queue is the current mission and `alternatives` more.
    std::unique_ptr<NativeTodayPageModel> loadedModel(int alternatives = 1,
                                                      const std::function<void(QJsonObject&)>& editDay = {}) {
        // The queue is filled before `editDay` runs, so an edit sees the finished queue and has
        // the last word. `editDay` is tested first because calling an empty `std::function`
        // throws.
        serveDay(day([&](QJsonObject& model) {
            setQueue(model, alternatives);
            if (editDay) editDay(model);
        }));
        auto model = makeModel();
        // The first load is over when the model is handed out, so it already counts as one GET of
        // the day. Tests that count reloads start from 1: a single reload is expected as 2.
        testsupport::await(model->load());
        return model;
    }

    // Paths handed to the open callback, in call order. It lives as long as the fixture, so a test
    // that loops over cases has to clear it in each round.
    QStringList m_opened;
};

TEST_F(TodayModelTest, EachKindOfDayShowsItsCardAndNotice) {
    struct Case {
        const char* kind;
        bool withMission;
        Content content;
        const char* noticeTitle;  // empty: none
    };
    // Each kind comes with and without a mission because that decides the card for many of them.
    // `signedOut` and `noDataYet` win over a mission that is present. Without a mission,
    // `dayAlreadySecured` gives the clear day and the other kinds give the fallback, with no
    // notice. The unknown kind `somethingNew` behaves like `missionUnavailable`: the mission if
    // there is one, no notice, no error.
    const Case cases[] = {
        {"signedOut", true, Content::signedOut, ""},
        {"signedOut", false, Content::signedOut, ""},
        {"noDataYet", true, Content::noData, ""},
        {"noDataYet", false, Content::noData, ""},
        {"dayAlreadySecured", true, Content::mission, "Day secured."},
        {"dayAlreadySecured", false, Content::clearDay, ""},
        {"streakBroken", true, Content::mission, "Streak reset."},
        {"streakBroken", false, Content::fallback, ""},
        {"recoveryUsed", true, Content::mission, "Recovery used."},
        {"recoveryUsed", false, Content::fallback, ""},
        {"missionUnavailable", true, Content::mission, ""},
        {"missionUnavailable", false, Content::fallback, ""},
        {"firstEverUse", true, Content::mission, ""},
        {"firstEverUse", false, Content::fallback, ""},
        {"somethingNew", true, Content::mission, ""},
        {"somethingNew", false, Content::fallback, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.withMission ? " with a mission" : " without a mission"));
        serveDay(day([&](QJsonObject& model) {
            model.insert(QStringLiteral("kind"), QString::fromLatin1(c.kind));
            // The key is taken out altogether, so these rounds test a day with no mission field
            // rather than one with an empty mission.
            if (!c.withMission) model.remove(QStringLiteral("mission"));
        }));
        auto model = makeModel();
        testsupport::await(model->load());
        EXPECT_EQ(model->content(), c.content);
        // A missing notice is turned into an empty string so that it can be compared with the
        // table, where an empty title means that none is expected.
        EXPECT_EQ(model->stateNotice() ? model->stateNotice()->title.toStdString() : std::string(),
                  c.noticeTitle);
        EXPECT_EQ(model->isSignedOut(), QLatin1String(c.kind) == QLatin1String("signedOut"));
        EXPECT_FALSE(model->isLoading());
    }
}

TEST_F(TodayModelTest, NoSessionSignsOutWhileARefusedOrFailedLoadShowsItsError) {
    auto model = makeModel();
    EXPECT_EQ(model->content(), Content::fallback);  // before anything has loaded

    signOutLocally();
    testsupport::await(model->load());
    EXPECT_EQ(model->content(), Content::signedOut);
    EXPECT_FALSE(model->model().has_value());
    // Zero requests shows that a missing session is noticed before anything is sent, so the
    // signed-out page doesn't depend on the service's answer.
    EXPECT_EQ(count("GET", todayPath), 0u);

    // With a token stored again the next load does reach the service. That separates the two
    // cases: no session gives the signed-out card, while a session refused with 401 gives a load
    // error.
    KeyStore::saveSessionToken(servicetest::sessionToken);
    service().enqueue("GET", todayPath, ScriptedReply::json(401, R"({"message": "expired"})"));
    testsupport::await(model->load());
    EXPECT_EQ(model->content(), Content::loadError);
    // The page shows its own sentence for a 401, not the `expired` message from the reply body.
    EXPECT_EQ(model->loadError(), QStringLiteral("Sign in to use this feature."));

    // A good load, then a failing reload: the day stays and no error shows.
    testsupport::await(model->load());
    // The queued 401 is used up, so this load got the fixture's standing day. It is an ASSERT
    // because the failing reload below proves something only if there is already a day to keep.
    ASSERT_EQ(model->content(), Content::mission);
    service().enqueue("GET", todayPath, ScriptedReply::json(500, R"({"error": "down"})"));
    testsupport::await(model->load());
    EXPECT_EQ(model->content(), Content::mission);
    EXPECT_FALSE(model->loadError().has_value());
}

TEST_F(TodayModelTest, TheLoadStartedLastWinsWhateverOrderTheRepliesComeIn) {
    auto model = makeModel();
    // One gate for each reply, so the test can let the second answer arrive before the first.
    auto first = gate();
    auto second = gate();
    service().enqueue("GET", todayPath,
                      ScriptedReply::json(200, todayAnswer(day([](QJsonObject& m) {
                                              m.insert(QStringLiteral("kind"), QStringLiteral("first"));
                                          })))
                          .heldBy(first));
    service().enqueue("GET", todayPath,
                      ScriptedReply::json(200, todayAnswer(day([](QJsonObject& m) {
                                              m.insert(QStringLiteral("kind"), QStringLiteral("second"));
                                          })))
                          .heldBy(second));
    // The returned task is dropped on purpose. A QCoro task starts running when it is called and
    // goes on without its handle, so the request is under way while the test continues.
    model->load();
    // Queued replies are handed out in the order the requests arrive. Waiting here makes sure that
    // the first load holds the reply marked `first`; otherwise the two could change places and the
    // test would check nothing.
    ASSERT_TRUE(waitUntil([&] { return first->isWaiting(); }));
    model->load();
    ASSERT_TRUE(waitUntil([&] { return second->isWaiting(); }));

    second->release();
    // The model has had no day so far, so having any value means that the second reply has been
    // taken in.
    ASSERT_TRUE(waitUntil([&] { return model->model().has_value(); }));
    EXPECT_EQ(model->model()->kind, QStringLiteral("second"));
    // The first request is still held at this point. Loading is therefore tied to the newest load
    // and ends with it, not when the last open request returns.
    EXPECT_FALSE(model->isLoading());
    first->release();
    // This shows only that the service has let the reply go, not that the model has seen it. The
    // short wait after it runs the event loop so that a wrong overwrite would have time to happen.
    ASSERT_TRUE(waitUntil([&] { return count("GET", todayPath) == 2 && !first->isWaiting(); }));
    QTest::qWait(50);  // the older reply arrives and is dropped
    EXPECT_EQ(model->model()->kind, QStringLiteral("second"));
}

TEST_F(TodayModelTest, APageGoneWhileItsRequestsAreHeldTouchesNothing) {
    auto loadGate = gate();
    auto completeGate = gate();
    // This load ends before the held reply is queued, so the gate catches the reload below and not
    // the first load.
    auto model = loadedModel();
    service().enqueue("GET", todayPath, ScriptedReply::json(200, todayAnswer(day())).heldBy(loadGate));
    service().on("POST", completePath, ScriptedReply::json(200, completionAnswer(true)).heldBy(completeGate));
    // The context has to be for the mission being completed, because completing leaves the context
    // of another mission alone. Without one here the final wait would pass at once.
    m_navigation.setActiveWorkContext(decodedContext(workContext()));
    // A copy, because the mission inside the model can be replaced by a load and goes away with
    // the model at `reset`.
    const NativeMission mission = *model->model()->mission;
    model->load();
    model->completeMission(mission);
    // Both requests must be at their gates before the model is destroyed, so that both replies
    // come back to a page that is gone. It also shows that a load in progress doesn't keep a
    // completion from being sent.
    ASSERT_TRUE(waitUntil([&] { return loadGate->isWaiting() && completeGate->isWaiting(); }));
    model.reset();
    loadGate->release();
    completeGate->release();
    // The navigation outlives the page: the finished mission's context still ends.
    ASSERT_TRUE(waitUntil([&] { return !m_navigation.activeWorkContext().has_value(); }));
}

TEST_F(TodayModelTest, StartStepsAndCompleteAsOneRoad) {
    // The state is set to `NOT_STARTED` so that `isStarted` is false at first and the change after
    // START can be seen.
    auto model = loadedModel(1, [](QJsonObject& m) {
        editMission(m, [](QJsonObject& mission) {
            setPath(mission, QStringLiteral("completion"), QStringLiteral("state"),
                    QStringLiteral("NOT_STARTED"));
        });
    });
    // This copy is used all the way down, across two reloads, so later calls get the mission as it
    // was before START.
    NativeMission mission = *model->model()->mission;
    NativeMissionQueueItem browsed = model->browsedItem(mission);
    ASSERT_EQ(browsed.taskId, QStringLiteral("task-1"));
    EXPECT_FALSE(model->isStarted(mission, browsed));

    // START on the current mission: a work context, no selection, then the steps.
    service().on("POST", workContextPath,
                 ScriptedReply::json(200, bytes(QJsonObject{{QStringLiteral("context"), workContext()}})));
    testsupport::await(model->startBrowsed(mission, browsed.taskId));
    // The browsed task is the one already leading the day, so there is nothing to select. Only
    // starting an alternative posts a selection first.
    EXPECT_EQ(count("POST", selectPath), 0u);
    EXPECT_EQ(count("POST", workContextPath), 1u);
    EXPECT_TRUE(model->showingInstructions());
    ASSERT_TRUE(m_navigation.activeWorkContext().has_value());
    EXPECT_EQ(m_navigation.activeWorkContext()->id, QStringLiteral("ctx-1"));
    // `mission` is the old copy that still says `NOT_STARTED`, so this can only come from the work
    // context that START put into the navigation.
    EXPECT_TRUE(model->isStarted(mission, browsed));
    EXPECT_EQ(NativeTodayPageModel::currentStep(mission)->id, QStringLiteral("s2"));

    // NEXT STEP reports the current step and reloads, staying on the steps.
    service().on("POST", executionPath, ScriptedReply::json(200, "{}"));
    testsupport::await(model->advanceExecution(mission));
    // The step index counts from zero: `s2` is the second step, so 1 is sent. The body names both
    // the index and the id of the step the page believes is current.
    EXPECT_EQ(lastBody("POST", executionPath),
              object(R"({"missionDecisionId": "md-1", "expectedStepIndex": 1, "stepId": "s2"})"));
    EXPECT_TRUE(model->showingInstructions());
    // One GET from `loadedModel` and one from the reload after the step.
    EXPECT_EQ(count("GET", todayPath), 2u);

    // LOG AS DONE: the context goes with the completion and ends; the ceremony shows.
    service().on("POST", completePath, ScriptedReply::json(200, completionAnswer(true)));
    testsupport::await(model->completeMission(mission));
    // The context id in the body shows that it is read before the context is cleared; the next
    // check shows that the context is gone afterwards.
    EXPECT_EQ(
        lastBody("POST", completePath),
        object(
            R"({"missionDecisionId": "md-1", "mode": "manual", "taskId": "task-1", "contextId": "ctx-1"})"));
    EXPECT_FALSE(m_navigation.activeWorkContext().has_value());
    ASSERT_TRUE(model->ceremony().has_value());
    EXPECT_EQ(model->ceremony()->completedAt, QStringLiteral("2025-03-01T11:00:00Z"));
    EXPECT_EQ(count("GET", todayPath), 3u);
    EXPECT_FALSE(model->busy());
    model->closeCeremony();
    EXPECT_FALSE(model->ceremony().has_value());
}

TEST_F(TodayModelTest, CompletingClearsOnlyItsOwnWorkContext) {
    auto model = loadedModel();
    // The navigation can hold a context that belongs to another mission. Sending its id with this
    // completion, or clearing it, would end work that has nothing to do with the task being
    // finished.
    const NativeWorkContext other = decodedContext(workContext([](QJsonObject& c) {
        c.insert(QStringLiteral("id"), QStringLiteral("ctx-other"));
        c.insert(QStringLiteral("missionDecisionId"), QStringLiteral("md-other"));
    }));
    m_navigation.setActiveWorkContext(other);
    service().on("POST", completePath, ScriptedReply::json(200, completionAnswer(false)));
    testsupport::await(model->completeMission(*model->model()->mission));
    EXPECT_FALSE(lastBody("POST", completePath).contains(QStringLiteral("contextId")));
    // Compares the whole context and not just its id, so a changed field would be noticed too.
    EXPECT_EQ(m_navigation.activeWorkContext(), other);
    EXPECT_FALSE(model->ceremony().has_value());
}

TEST_F(TodayModelTest, ADoubleClickSendsOneRequest) {
    auto model = loadedModel();
    auto held = gate();
    service().on("POST", completePath, ScriptedReply::json(200, completionAnswer(false)).heldBy(held));
    const NativeMission mission = *model->model()->mission;
    // These four calls run with no wait between them, so the first must mark the page busy before
    // it first suspends. The others then find it busy and do nothing, including the browse step,
    // which would otherwise move the index from 0 to 1.
    model->completeMission(mission);
    model->completeMission(mission);
    model->runPrimary(mission);
    model->cycleMission(1, 2);
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->browseIndex(), 0);
    held->release();
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    // Counted only after the page is idle again, so a second request sent late would be included.
    // Zero work contexts shows that `runPrimary` was turned away before its first request.
    EXPECT_EQ(count("POST", completePath), 1u);
    EXPECT_EQ(count("POST", workContextPath), 0u);
}

TEST_F(TodayModelTest, BrowsingWrapsAndStartingAnAlternativeSelectsIt) {
    auto model = loadedModel(3);
    const NativeMission mission = *model->model()->mission;
    EXPECT_EQ(model->queue(mission).size(), 4u);
    // The second argument is the queue length, here the current mission plus three alternatives.
    // One step back from index 0 among 4 wraps to 3, which is `task-4`.
    model->cycleMission(-1, 4);
    EXPECT_EQ(model->browseIndex(), 3);
    const NativeMissionQueueItem browsed = model->browsedItem(mission);
    EXPECT_EQ(browsed.taskId, QStringLiteral("task-4"));
    // Another task is never started, even while the current one is under way.
    EXPECT_FALSE(model->isStarted(mission, browsed));
    EXPECT_EQ(model->headline(mission, browsed), QStringLiteral("Plan the essay 4"));

    // The service answers with another task: nothing changes but the error.
    service().enqueue("POST", selectPath, ScriptedReply::json(200, bytes(day())));
    // The answer is a valid day, but it is led by `task-1` while `task-4` was asked for. The model
    // compares the two, so a 200 alone doesn't count as a successful selection, and the student
    // stays on the card being browsed.
    testsupport::await(model->startBrowsed(mission, browsed.taskId));
    EXPECT_EQ(model->actionError(), QStringLiteral("That mission is no longer available."));
    EXPECT_EQ(model->browseIndex(), 3);

    // It answers with the task: the new day shows from its start, on the steps.
    const QJsonObject selected = day([](QJsonObject& m) {
        editMission(m, [](QJsonObject& picked) {
            picked.insert(QStringLiteral("taskId"), QStringLiteral("task-4"));
            picked.insert(QStringLiteral("missionDecisionId"), QStringLiteral("md-4"));
        });
    });
    service().enqueue("POST", selectPath, ScriptedReply::json(200, bytes(selected)));
    service().on("POST", workContextPath,
                 ScriptedReply::json(
                     200, bytes(QJsonObject{{QStringLiteral("context"), workContext([](QJsonObject& c) {
                                                 c.insert(QStringLiteral("missionDecisionId"),
                                                          QStringLiteral("md-4"));
                                             })}})));
    testsupport::await(model->startBrowsed(mission, browsed.taskId));
    EXPECT_EQ(lastBody("POST", selectPath).value(QStringLiteral("taskId")).toString(),
              QStringLiteral("task-4"));
    EXPECT_FALSE(model->actionError().has_value());
    EXPECT_EQ(model->model()->mission->taskId, QStringLiteral("task-4"));
    // The picked task now leads the new day, so it sits at index 0. Keeping the old index 3 would
    // point at some other entry or past the end of the new queue.
    EXPECT_EQ(model->browseIndex(), 0);
    EXPECT_TRUE(model->showingInstructions());
}

TEST_F(TodayModelTest, APrimaryActionFollowsOnlyASameSiteRoute) {
    struct Case {
        const char* kind;
        const char* lastRoute;
        const char* openedWeb;  // empty: none
        bool error;
        NativeWorkspaceTab tab;
    };
    // `web` goes to the To-do tab without opening the route, an empty kind passes the route to the
    // open callback, and `app` turns a known route into a tab. The other rows must end in an error
    // with nothing opened and no change of tab: two leading slashes name another host, and the
    // rest have a scheme, a backslash or a real newline in them.
    const Case cases[] = {
        {"web", "/work/task-1", "", false, NativeWorkspaceTab::todo},
        {"", "/work/task-1", "/work/task-1", false, NativeWorkspaceTab::today},
        {"app", "/reminders", "", false, NativeWorkspaceTab::reminders},
        {"app", "//evil.example/x", "", true, NativeWorkspaceTab::today},
        {"app", "https://evil.example/x", "", true, NativeWorkspaceTab::today},
        {"app", "/x\\y", "", true, NativeWorkspaceTab::today},
        {"app", "/x\ny", "", true, NativeWorkspaceTab::today},
        {"app", "javascript:alert(1)", "", true, NativeWorkspaceTab::today},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.lastRoute);
        m_opened.clear();
        m_navigation.setSelection(NativeWorkspaceTab::today);
        // A context left from the round before would be for the same mission and could be reused.
        // The model would then follow the old route and never ask for the one this round scripts.
        m_navigation.setActiveWorkContext(std::nullopt);
        auto model = loadedModel(0, [&](QJsonObject& m) {
            editMission(m, [&](QJsonObject& mission) {
                setPath(mission, QStringLiteral("launch"), QStringLiteral("kind"),
                        QString::fromLatin1(c.kind));
            });
        });
        service().on("POST", workContextPath,
                     ScriptedReply::json(
                         200, bytes(QJsonObject{{QStringLiteral("context"), workContext([&](QJsonObject& x) {
                                                     // The route to follow comes from the work context
                                                     // the service returns, so the table sets it here and
                                                     // puts only the launch kind into the mission.
                                                     x.insert(QStringLiteral("lastRoute"),
                                                              QString::fromUtf8(c.lastRoute));
                                                 })}})));
        testsupport::await(model->runPrimary(*model->model()->mission));
        // `*c.openedWeb` reads the first character, which is the terminator for an empty string,
        // so an empty entry becomes an empty list.
        EXPECT_EQ(m_opened, *c.openedWeb ? QStringList{QString::fromUtf8(c.openedWeb)} : QStringList{});
        EXPECT_EQ(model->actionError().has_value(), c.error);
        EXPECT_EQ(m_navigation.selection(), c.tab);
        EXPECT_FALSE(model->busy());
    }
}

TEST_F(TodayModelTest, AWebMissionHandsItsTaskToTheTodoPage) {
    auto model = loadedModel();
    service().on("POST", workContextPath,
                 ScriptedReply::json(200, bytes(QJsonObject{{QStringLiteral("context"), workContext()}})));
    testsupport::await(model->runPrimary(*model->model()->mission));
    // The expected context is written out in full and compared as a whole, so a field that is lost
    // or mixed up on the way to the To-do page fails the test.
    NativeTodoContext expected;
    expected.taskId = QStringLiteral("task-1");
    expected.missionDecisionId = QStringLiteral("md-1");
    expected.contextId = QStringLiteral("ctx-1");
    expected.title = QStringLiteral("Lab report");
    expected.source = QStringLiteral("Biology");
    EXPECT_EQ(m_navigation.todo(), expected);
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::todo);
    // The tab changes without leaving an entry in the history, so this hand-over gives nothing to
    // go back to.
    EXPECT_TRUE(m_navigation.history().isEmpty());
}

TEST_F(TodayModelTest, AWorkContextIsReusedOnlyWhileOpenForTheSameMission) {
    struct Case {
        const char* name;
        const char* missionDecisionId;
        const char* status;
        bool reused;
    };
    // Reuse needs the same mission and a status other than `completed` or `abandoned`. A status
    // the app doesn't know counts as open, so a new value from the service doesn't make it start a
    // second context.
    const Case cases[] = {
        {"open, same mission", "md-1", "active", true},
        {"unknown status counts as open", "md-1", "paused-ish", true},
        {"completed", "md-1", "completed", false},
        {"abandoned", "md-1", "abandoned", false},
        {"another mission", "md-9", "active", false},
    };
    auto model = loadedModel();
    const NativeMission mission = *model->model()->mission;
    service().on("POST", workContextPath,
                 ScriptedReply::json(
                     200, bytes(QJsonObject{{QStringLiteral("context"), workContext([](QJsonObject& c) {
                                                 // A new context gets an id of its own, so the id
                                                 // alone tells reuse (`ctx-1`) from a fresh start
                                                 // (`ctx-new`).
                                                 c.insert(QStringLiteral("id"), QStringLiteral("ctx-new"));
                                             })}})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model and the service are shared by all rounds, so the request log is emptied to let
        // each count start at zero.
        service().clearRequests();
        const NativeWorkContext held = decodedContext(workContext([&](QJsonObject& x) {
            x.insert(QStringLiteral("missionDecisionId"), QString::fromLatin1(c.missionDecisionId));
            x.insert(QStringLiteral("status"), QString::fromLatin1(c.status));
            // The held context has a route of its own, which must play no part in deciding whether
            // it is reused.
            x.insert(QStringLiteral("lastRoute"), QStringLiteral("/elsewhere"));
        }));
        m_navigation.setActiveWorkContext(held);
        const NativeWorkContext used = testsupport::await(model->ensureWorkContext(mission));
        EXPECT_EQ(count("POST", workContextPath), c.reused ? 0u : 1u);
        EXPECT_EQ(used.id, c.reused ? QStringLiteral("ctx-1") : QStringLiteral("ctx-new"));
        EXPECT_EQ(m_navigation.activeWorkContext()->id, used.id);
    }
    // A failed start leaves the slot as it was.
    const NativeWorkContext held = decodedContext(
        workContext([](QJsonObject& x) { x.insert(QStringLiteral("status"), QStringLiteral("completed")); }));
    // A completed context can't be reused, so the call has to ask the service and meets the queued
    // 500. `await` passes the exception on to the test.
    m_navigation.setActiveWorkContext(held);
    service().enqueue("POST", workContextPath, ScriptedReply::json(500, R"({"message": "nope"})"));
    EXPECT_THROW(testsupport::await(model->ensureWorkContext(mission)), NativeAPIClientError);
    EXPECT_EQ(m_navigation.activeWorkContext(), held);
}

TEST_F(TodayModelTest, ReconcilingCelebratesOnlyACompletionAfterTheWorkStarted) {
    // The ceremony shows when the start is not later than the completion, compared as moments and
    // not as text. 11:30:00+00:30 is 11:00:00Z, equal to the completion, so it shows.
    // 07:00:01-04:00 is 11:00:01Z, one second late, so it doesn't, and neither does a start one
    // millisecond late. A start that can't be parsed never celebrates.
    struct Case {
        const char* name;
        const char* status;
        const char* startedAt;
        bool gratification;
        bool ceremony;
    };
    // The sample completion is at 2025-03-01T11:00:00Z.
    const Case cases[] = {
        {"still open", "active", "2025-03-01T10:00:00Z", true, false},
        {"finished after the start", "completed", "2025-03-01T10:00:00Z", true, true},
        {"finished at the start", "completed", "2025-03-01T11:00:00Z", true, true},
        {"offset start is later", "completed", "2025-03-01T11:30:00+00:30", true, true},
        {"fractional start just after", "completed", "2025-03-01T11:00:00.001Z", true, false},
        {"offset start after", "completed", "2025-03-01T07:00:01-04:00", true, false},
        {"unparsable start", "completed", "yesterday", true, false},
        {"no gratification", "completed", "2025-03-01T10:00:00Z", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearRequests();
        // The start time is varied only in the context held by the navigation, not in the one the
        // service returns. The results follow the table, so the held value is the one that
        // decides.
        m_navigation.setActiveWorkContext(decodedContext(workContext([&](QJsonObject& x) {
            x.insert(QStringLiteral("startedAt"), QString::fromLatin1(c.startedAt));
        })));
        service().on("GET", workContextPath,
                     ScriptedReply::json(
                         200, bytes(QJsonObject{{QStringLiteral("context"), workContext([&](QJsonObject& x) {
                                                     x.insert(QStringLiteral("status"),
                                                              QString::fromLatin1(c.status));
                                                 })}})));
        QJsonObject ceremony = object(servicetest::ceremonyJson());
        // The reply still has a ceremony, but its `experience` is an empty object. That is enough
        // for the page to show nothing.
        if (!c.gratification) ceremony.insert(QStringLiteral("experience"), QJsonObject());
        service().on("GET", latestPath,
                     ScriptedReply::json(200, bytes(QJsonObject{{QStringLiteral("ceremony"), ceremony}})));
        auto model = makeModel();
        testsupport::await(model->reconcileAndLoad());
        EXPECT_EQ(model->ceremony().has_value(), c.ceremony);
        const bool completed = QLatin1String(c.status) == QLatin1String("completed");
        // A completed context is ended whether or not a ceremony is shown. The latest ceremony is
        // asked for only when the context turns out to be completed, and the day is loaded once in
        // either case.
        EXPECT_EQ(m_navigation.activeWorkContext().has_value(), !completed);
        EXPECT_EQ(count("GET", latestPath), completed ? 1u : 0u);
        EXPECT_EQ(count("GET", todayPath), 1u);
    }
    // A context the service no longer knows is left as it was; the page simply loads.
    const NativeWorkContext held = decodedContext(workContext());
    m_navigation.setActiveWorkContext(held);
    // An empty object is a successful answer without a context, which is different from an answer
    // saying that the work is completed. Only the latter clears the navigation.
    service().on("GET", workContextPath, ScriptedReply::json(200, "{}"));
    auto model = makeModel();
    testsupport::await(model->reconcileAndLoad());
    EXPECT_EQ(m_navigation.activeWorkContext(), held);
    EXPECT_TRUE(model->model().has_value());
}

TEST_F(TodayModelTest, SwapAndCorrectionActOnTheBrowsedTask) {
    auto model = loadedModel(2);
    // One step from index 0 in a queue of 3 lands on `task-2`. Both requests below must name that
    // task and not the mission leading the day.
    model->cycleMission(1, 3);
    model->openCorrection();
    EXPECT_TRUE(model->notRightOpen());

    service().enqueue("POST", swapPath, ScriptedReply::json(500, R"({"message": "Swap failed"})"));
    testsupport::await(model->swapMission(QStringLiteral("wrong_deadline")));
    EXPECT_EQ(lastBody("POST", swapPath).value(QStringLiteral("taskId")).toString(),
              QStringLiteral("task-2"));
    EXPECT_EQ(lastBody("POST", swapPath).value(QStringLiteral("reason")).toString(),
              QStringLiteral("wrong_deadline"));
    // After a failure the sheet stays open so that the student can try again, and the message from
    // the service is shown as it came.
    EXPECT_TRUE(model->notRightOpen());
    EXPECT_EQ(model->actionError(), QStringLiteral("Swap failed"));

    // A note of only white space sends nothing; a real one goes trimmed, inner lines kept.
    model->setCorrection(QStringLiteral(" \n\t "));
    testsupport::await(model->sendCorrection());
    EXPECT_EQ(count("POST", correctPath), 0u);
    model->setCorrection(QStringLiteral("  The deadline\nis Friday \n"));
    service().enqueue("POST", correctPath, ScriptedReply::json(200, bytes(day())));
    testsupport::await(model->sendCorrection());
    EXPECT_EQ(lastBody("POST", correctPath).value(QStringLiteral("note")).toString(),
              QStringLiteral("The deadline\nis Friday"));
    EXPECT_EQ(lastBody("POST", correctPath).value(QStringLiteral("taskId")).toString(),
              QStringLiteral("task-2"));
    // Success closes the sheet, empties the note and goes back to the first card, since the answer
    // is a new day and the old index belonged to the old queue.
    EXPECT_FALSE(model->notRightOpen());
    EXPECT_TRUE(model->correction().isEmpty());
    EXPECT_EQ(model->browseIndex(), 0);

    // The sheet opens empty each time.
    model->setCorrection(QStringLiteral("left over"));
    model->openCorrection();
    EXPECT_TRUE(model->correction().isEmpty());
    EXPECT_FALSE(model->actionError().has_value());
}

// Adds a day whose mission is finished by uploading a file: the launch kind `school_upload` makes
// the primary action open the file importer. The files live in a temporary directory that is
// removed together with the fixture.
class TodayHomeworkTest : public TodayModelTest {
protected:
    std::unique_ptr<NativeTodayPageModel> uploadDay() {
        return loadedModel(0, [](QJsonObject& m) {
            editMission(m, [](QJsonObject& mission) {
                setPath(mission, QStringLiteral("launch"), QStringLiteral("kind"),
                        QStringLiteral("school_upload"));
            });
        });
    }
    // The file is closed when `file` goes out of scope, so its content is flushed before the
    // caller uses the path. A failed open is an EXPECT because ASSERT works only in functions that
    // return void.
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(TodayHomeworkTest, TheChosenFileGoesUpWithItsMissionAndContext) {
    auto model = uploadDay();
    const NativeMission mission = *model->model()->mission;
    EXPECT_EQ(model->primaryLabel(mission), QStringLiteral("UPLOAD HOMEWORK"));
    testsupport::await(model->runPrimary(mission));
    EXPECT_TRUE(model->showingFileImporter());
    // The primary action ends once the importer is showing. The page isn't busy while the student
    // picks a file, so the upload that follows isn't turned away as a second action.
    EXPECT_FALSE(model->busy());
    // The importer closes before the chosen file is reported. The model must keep the mission
    // through this call, or the upload would not know what it belongs to.
    model->importerClosed();

    service().on("POST", workContextPath,
                 ScriptedReply::json(200, bytes(QJsonObject{{QStringLiteral("context"), workContext()}})));
    service().on(
        "POST", uploadPath,
        ScriptedReply::json(
            200, bytes(QJsonObject{{QStringLiteral("completion"), object(servicetest::completionRecordJson)},
                                   {QStringLiteral("filename"), QStringLiteral("essay.pdf")}})));
    // The bytes are picked to upset a multipart body: line breaks, a line that begins with two
    // dashes as a boundary does, and enough data to make the body large. The part must arrive
    // unchanged.
    const QByteArray content = QByteArray("%PDF-1.4\r\n--not-a-boundary\r\n") + QByteArray(200000, 'x');
    model->homeworkChosen(writeFile(QStringLiteral("My \"essay\".pdf"), content));
    // The upload isn't awaited, so both conditions are needed. The page may not be busy before the
    // request is sent, and once the request is counted its reply may still have to be handled.
    ASSERT_TRUE(waitUntil([&] { return count("POST", uploadPath) == 1 && !model->busy(); }));

    const auto upload = service().requests("POST", uploadPath).front();
    // `part` returns a pointer that is null when the part is missing, so it is checked before it
    // is read.
    ASSERT_NE(upload.part("missionDecisionId"), nullptr);
    EXPECT_EQ(upload.part("missionDecisionId")->content, "md-1");
    EXPECT_EQ(upload.part("contextId")->content, "ctx-1");
    ASSERT_NE(upload.part("file"), nullptr);
    // A plain double quote would end the quoted file name in the part's header, so each one is
    // sent as `%22`.
    EXPECT_EQ(upload.part("file")->filename, "My %22essay%22.pdf");
    EXPECT_EQ(upload.part("file")->contentType, "application/pdf");
    EXPECT_EQ(upload.part("file")->content, content);
    EXPECT_FALSE(m_navigation.activeWorkContext().has_value());
    EXPECT_FALSE(model->fileMission().has_value());
    EXPECT_FALSE(model->ceremony().has_value());
    // The first load plus the reload after the upload. The mission being uploaded for is forgotten
    // by then, so the same choice can't be sent again.
    EXPECT_EQ(count("GET", todayPath), 2u);
}

TEST_F(TodayHomeworkTest, TooLargeOrUnreadableFilesAndFailedStartsSendNothing) {
    auto model = uploadDay();
    const NativeMission mission = *model->model()->mission;

    QFile big(m_dir.filePath(QStringLiteral("scan.pdf")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Resizing gives a file one byte over the limit without writing that much data by hand, which
    // makes it the smallest file that must be refused.
    ASSERT_TRUE(big.resize(NativeTodayPageModel::homeworkSizeLimit + 1));
    big.close();
    // Sets the mission that the importer answers for, so the check further down that it is cleared
    // after the refusal has something to prove.
    testsupport::await(model->runPrimary(mission));
    testsupport::await(model->uploadHomework(mission, big.fileName()));
    EXPECT_EQ(model->actionError(), QStringLiteral("This file is larger than 25 MB. Choose a smaller file."));
    // The size is checked before a work context is asked for, so a refused file leaves no started
    // work behind on the service.
    EXPECT_EQ(count("POST", workContextPath), 0u);
    EXPECT_EQ(count("POST", uploadPath), 0u);
    EXPECT_FALSE(model->fileMission().has_value());
    // With the mission cleared, a late importer answer uploads nothing.
    model->homeworkChosen(writeFile(QStringLiteral("late.txt"), "late"));
    // This can be read at once, without waiting: with no mission to upload for, the call never
    // makes the page busy.
    EXPECT_FALSE(model->busy());

    service().enqueue("POST", workContextPath, ScriptedReply::json(500, R"({"message": "No context"})"));
    testsupport::await(model->uploadHomework(mission, writeFile(QStringLiteral("ok.txt"), "ok")));
    EXPECT_EQ(model->actionError(), QStringLiteral("No context"));
    EXPECT_EQ(count("POST", uploadPath), 0u);

    service().on("POST", workContextPath,
                 ScriptedReply::json(200, bytes(QJsonObject{{QStringLiteral("context"), workContext()}})));
    // The context starts normally here and the failure comes from the file itself. There is an
    // error and no upload, but the new context is kept.
    testsupport::await(model->uploadHomework(mission, m_dir.filePath(QStringLiteral("missing.pdf"))));
    EXPECT_TRUE(model->actionError().has_value());
    EXPECT_EQ(count("POST", uploadPath), 0u);
    // The context started for it stays for the next try.
    EXPECT_TRUE(m_navigation.activeWorkContext().has_value());
}

TEST(TodayCardText, SummarizeShortensAtASentenceAWordOrTheLimit) {
    // The first sentence is 36 characters long and the whole text 97, over the limit of 72, so it
    // is cut after the full stop and not in the middle of the long run.
    const QString sentence =
        QStringLiteral("Finish the lab method section today. ") + QString(60, QLatin1Char('a'));
    const QString noSpace = QString(100, QLatin1Char('b'));
    // The dots in `v1.2.pdf` and `3.4` have no space after them, so they don't end a sentence.
    // Character 72 falls inside `starts`, so the text goes back to the last whole word and ends at
    // `lesson`, 67 characters long.
    const QString dotted = QStringLiteral(
        "Open file v1.2.pdf and read section 3.4 carefully before the lesson starts "
        "tomorrow morning at nine");
    struct Case {
        QString input;
        QString expected;
    };
    // White space is trimmed and runs of it become one space before the length is looked at. A
    // text of exactly 72 is left as it is, and one without spaces is cut hard at 72. In the last
    // row the letter and its combining accent are two code units but one character, so 71 + 1
    // makes 72 and the accent is kept.
    const Case cases[] = {
        {QStringLiteral("  Plan  the\n essay\tnow "), QStringLiteral("Plan the essay now")},
        {sentence, QStringLiteral("Finish the lab method section today.")},
        {noSpace, QString(72, QLatin1Char('b'))},
        {dotted, QStringLiteral("Open file v1.2.pdf and read section 3.4 carefully before the lesson")},
        {QString(72, QLatin1Char('c')), QString(72, QLatin1Char('c'))},
        // Characters are what the student sees: an accented letter counts once.
        {QString(71, QLatin1Char('d')) + QStringLiteral("e\u0301 more"),
         QString(71, QLatin1Char('d')) + QStringLiteral("e\u0301")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(NativeTodayPageModel::summarizeCardText(c.input), c.expected);
    }
}

}  // namespace

namespace {

using namespace workspacetest;

// The decision id is built from the task id, so `task-9` gets `md-task-9` and not the sample's
// `md-1`. The test below builds its work contexts by the same rule, and the two must stay in step.
QJsonObject dayLedBy(const QString& taskId) {
    return day([&](QJsonObject& m) {
        setQueue(m, 2);
        editMission(m, [&](QJsonObject& mission) {
            mission.insert(QStringLiteral("taskId"), taskId);
            mission.insert(QStringLiteral("missionDecisionId"), QStringLiteral("md-") + taskId);
        });
    });
}

// A Refresh sent before the student's action answers after it: the page ends on what the
// student did, never on the older day.
TEST_F(TodayModelTest, ARefreshSentBeforeAnActionNeverUndoesIt) {
    struct Case {
        const char* name;
        const char* expectedTask;
        bool stepsFace;
        std::function<QCoro::Task<void>(NativeTodayPageModel&)> act;
    };
    // Makes an action that browses and then presses START. 0 stays on the current mission, while 1
    // moves to `task-2`, which has to be selected first. The 3 is the queue length: the current
    // mission and two alternatives.
    const auto startOn = [](int browse) {
        return [browse](NativeTodayPageModel& m) -> QCoro::Task<void> {
            m.cycleMission(browse, 3);
            const NativeMission mission = *m.model()->mission;
            return m.startBrowsed(mission, m.browsedItem(mission).taskId);
        };
    };
    // `task-9` leads only the answer to the action, never the held day, so finding it at the end
    // shows which of the two days the page kept.
    const Case cases[] = {
        {"swap", "task-9", false,
         [](NativeTodayPageModel& m) { return m.swapMission(QStringLiteral("not_relevant")); }},
        {"correct", "task-9", false,
         [](NativeTodayPageModel& m) {
             m.openCorrection();
             m.setCorrection(QStringLiteral("Already handed in"));
             return m.sendCorrection();
         }},
        {"select and START", "task-2", true, startOn(1)},
        {"START", "task-1", true, startOn(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(earlierRequestsEnded());
        // Without a context START has to ask for one, which also uses up the answer queued for it
        // in this round.
        m_navigation.setActiveWorkContext(std::nullopt);
        auto model = loadedModel(2, [](QJsonObject& m) {
            editMission(m, [](QJsonObject& mission) {
                setPath(mission, QStringLiteral("completion"), QStringLiteral("state"),
                        QStringLiteral("NOT_STARTED"));
            });
        });
        const auto held = gate();
        // Queued after `loadedModel` has finished, so it goes to the refresh and not to the first
        // load. Its day is led by `task-1`, as before the action.
        service().enqueue("GET", todayPath, ScriptedReply::json(200, todayAnswer(dayLedBy("task-1"))).heldBy(held));
        model->load();
        // The refresh must have reached the service before the action begins; otherwise it would
        // not be the older request.
        ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));

        // Only the answers this action asks for: a queued answer left over would go to a later test.
        const QString expected = QString::fromLatin1(c.expectedTask);
        // The names in the table are also the keys for scripting replies here. Renaming a case
        // without changing these comparisons would leave its action without the answer it needs.
        const QString kind = QString::fromLatin1(c.name);
        if (kind == QLatin1String("swap"))
            service().enqueue("POST", swapPath, ScriptedReply::json(200, bytes(dayLedBy("task-9"))));
        if (kind == QLatin1String("correct"))
            service().enqueue("POST", correctPath, ScriptedReply::json(200, bytes(dayLedBy("task-9"))));
        if (kind == QLatin1String("select and START"))
            service().enqueue("POST", selectPath, ScriptedReply::json(200, bytes(dayLedBy("task-2"))));
        if (c.stepsFace) {
            service().enqueue(
                "POST", workContextPath,
                ScriptedReply::json(200, bytes(QJsonObject{{QStringLiteral("context"), workContext([&](QJsonObject& w) {
                                                                w.insert(QStringLiteral("missionDecisionId"),
                                                                         QStringLiteral("md-") + expected);
                                                            })}})));
        }
        testsupport::await(c.act(*model));
        // The error text is read only when the assertion fails, and then the optional has a value.
        ASSERT_FALSE(model->actionError().has_value()) << model->actionError()->toStdString();
        ASSERT_EQ(model->model()->mission->taskId, expected);

        held->release();
        ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
        EXPECT_EQ(model->model()->mission->taskId, expected);
        // For plain START the late day is led by the same `task-1`, so the task id can't tell the
        // days apart. Staying on the steps is what shows that the older answer changed nothing.
        EXPECT_EQ(model->showingInstructions(), c.stepsFace);
        EXPECT_FALSE(model->busy());
    }
}

// An answer the app cannot decode shows the system's sentence for it, never the decoder's text,
// on Today and on the To-do page alike.
TEST_F(TodayModelTest, AnAnswerThatCannotBeDecodedReadsAsCouldNotBeRead) {
    const QString couldNotBeRead = QString::fromUtf16(undecodableAnswerText);
    service().enqueue("GET", todayPath,
                      ScriptedReply::json(200, todayAnswer(day([](QJsonObject& m) {
                                              // A number where the kind should be text. The reply
                                              // is a 200 with valid JSON, so the failure comes
                                              // from decoding and not from the service.
                                              m.insert(QStringLiteral("kind"), 7);
                                          }))));
    auto model = makeModel();
    testsupport::await(model->load());
    EXPECT_EQ(model->loadError(), couldNotBeRead);

    NativeTodoContext todo;
    todo.taskId = QStringLiteral("task-1");
    todo.missionDecisionId = QStringLiteral("md-1");
    // The To-do page takes its task from the navigation, so this has to be in place before
    // `markDone`, which otherwise has no task to complete.
    m_navigation.setTodo(todo);
    NativeTodoPageModel page(m_navigation);
    // The same kind of failure on the other page: `completion` is a number where an object
    // belongs, in a reply that is otherwise a success.
    service().enqueue("POST", completePath, ScriptedReply::json(200, R"({"completion": 3})"));
    testsupport::await(page.markDone());
    EXPECT_EQ(page.error(), couldNotBeRead);
}

}  // namespace
