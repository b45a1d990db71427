/*
 * Runs the page model against a scripted service and checks both what it shows and the requests it
 * sends. The fixture gives standing replies for the two loads and the mission save, and a test
 * queues one-off replies ahead of them to force an error, a lost answer or a changed record. Gates
 * hold a reply open so that the state during a save, or a reload that finishes late, can be
 * observed. Mission and work choices show at once and are undone when their save fails, while
 * subject changes gather locally until they are saved explicitly.
 */
#include "ProfileTestSupport.h"

#include "profile/NativeCustomizationPageModel.h"
#include "profile/SubjectCatalog.h"

#include <QJsonArray>

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the global
// namespace that encloses the model class. Moved into the anonymous namespace below, it would no
// longer be found when a failed comparison is printed.
inline void PrintTo(const NativeCustomizationPageModel::WriteFailure& failure, std::ostream* os) {
    *os << failure.source.toStdString() << ": " << failure.text.toStdString();
}

namespace {

using namespace profiletest;

// Later tests edit this text with replace(), so its spacing and key order matter. It holds one
// subject that is absent from the catalogue, and a confidence for physics although physics is not
// a chosen subject.
const QByteArray missionJson = R"({"preferences": {"availableTimeMinutes": 20, "challengeLevel": "balanced",
  "recommendationStyle": "balanced", "subjectConfidence": {"biology": "confident", "physics": "struggling"}},
  "subjects": ["biology", "maths_hl_custom"]})";

// QString::arg fills the lowest-numbered marker left, not the first in the text. The first call
// therefore fills %1, the task steps, and the second fills %2, the version, although %2 stands
// earlier. workJson("smaller", 7) gives version 7 and taskSteps "smaller".
QByteArray workJson(const char* taskSteps = "standard", int version = 1) {
    return QStringLiteral(R"({"preferences": {"version": %2, "taskSteps": "%1", "focus": "standard",
      "estimate": "estimate", "breaks": "off", "textSpacing": "standard", "motion": "system",
      "updatedAt": "2026-12-01T10:00:00Z"}})")
        .arg(QString::fromLatin1(taskSteps))
        .arg(version)
        .toUtf8();
}

using Failure = NativeCustomizationPageModel::WriteFailure;

// The model is a member, so it is built before SetUp scripts any route; requests may start only
// once a test calls it. PATCH, DELETE and the subjects PUT have no standing reply here, so a test
// that uses one must queue it first.
class CustomizationPage : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        service().on("GET", "/api/native/mission-preferences", ScriptedReply::json(200, missionJson));
        service().on("GET", "/api/accessibility/preferences", ScriptedReply::json(200, workJson()));
        service().on("PUT", "/api/native/mission-preferences", ScriptedReply::json(200, "{}"));
    }
    NativeCustomizationPageModel model{onOpenWeb(), navigation()};
    // Has to return void, because ASSERT_TRUE leaves the function with a plain return. The
    // assertions make sure both records exist before a test dereferences them.
    void loaded() {
        await(model.load());
        ASSERT_TRUE(model.preferences());
        ASSERT_TRUE(model.workPreferences());
    }
};

TEST_F(CustomizationPage, LoadsBothGroupsAndAFailureOfEitherAssignsNothing) {
    // A queued reply is used once and before the standing one: the first load gets this 500, and
    // the later loaded() gets the normal 200 again.
    service().enqueue("GET", "/api/accessibility/preferences",
                      ScriptedReply::json(500, R"({"error": "Work setup is down"})"));
    await(model.load());
    // The mission request was answered with 200, yet nothing of it is kept: the two groups are
    // assigned together or not at all.
    EXPECT_FALSE(model.preferences());
    EXPECT_EQ(model.error(), QStringLiteral("Work setup is down"));
    EXPECT_FALSE(model.isLoading());
    model.signIn();
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("/native-login")});

    loaded();
    EXPECT_FALSE(model.error());
    EXPECT_EQ(model.subjects(),
              (std::vector<QString>{QStringLiteral("biology"), QStringLiteral("maths_hl_custom")}));
    EXPECT_EQ(model.subjects(), model.savedSubjects());
    EXPECT_EQ(model.subjectCatalog().size(), 26u);
    // An id outside the catalogue gets its title from the id itself: underscores become spaces and
    // each word gets a capital.
    EXPECT_EQ(model.subjectTitle(QStringLiteral("maths_hl_custom")), QStringLiteral("Maths Hl Custom"));
    EXPECT_EQ(model.confidence(QStringLiteral("biology")), QStringLiteral("confident"));
    // A subject without a stored confidence reads as "okay". The default is not written into the
    // record, which matters for the undo checked in the next test.
    EXPECT_EQ(model.confidence(QStringLiteral("maths_hl_custom")), QStringLiteral("okay"));
}

TEST_F(CustomizationPage, AMissionChoiceShowsAtOnceSavesTheWholeRecordAndGoesBackWhenTheSaveFails) {
    loaded();
    const auto held = gate();
    // The gate keeps the save in flight, so the checks before release() see the model while it is
    // saving.
    service().enqueue("PUT", "/api/native/mission-preferences", ScriptedReply::json(200, "{}").heldBy(held));
    model.chooseTime(QStringLiteral("45"));
    // Read before the reply is released, so 45 can only come from the local change.
    EXPECT_EQ(model.preferences()->availableTimeMinutes, 45);
    EXPECT_TRUE(model.isSaving());
    model.chooseChallenge(QStringLiteral("light"));  // ignored while saving
    EXPECT_EQ(model.preferences()->challengeLevel, QStringLiteral("balanced"));
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    held->release();
    ASSERT_TRUE(waitUntil([&] { return !model.isSaving(); }));
    const auto puts = service().requests("PUT", "/api/native/mission-preferences");
    ASSERT_EQ(puts.size(), 1u);
    // The body carries the full preferences although only the time changed. The physics entry must
    // survive too, otherwise saving one choice would erase another.
    EXPECT_EQ(jsonObject(puts[0].body).value("preferences").toObject(),
              (QJsonObject{
                  {"availableTimeMinutes", 45},
                  {"challengeLevel", "balanced"},
                  {"recommendationStyle", "balanced"},
                  {"subjectConfidence", QJsonObject{{"biology", "confident"}, {"physics", "struggling"}}}}));

    service().enqueue("PUT", "/api/native/mission-preferences",
                      ScriptedReply::json(500, R"({"message": "Not now"})"));
    // confidence() already answers "okay" for this subject, but the choice still stores an
    // explicit entry. Undoing it must therefore remove the entry, which is why count() is checked
    // below and not the value read through the default.
    model.chooseConfidence(QStringLiteral("maths_hl_custom"), QStringLiteral("okay"));
    EXPECT_EQ(model.preferences()->subjectConfidence.at(QStringLiteral("maths_hl_custom")),
              QStringLiteral("okay"));
    ASSERT_TRUE(waitUntil([&] { return !model.isSaving(); }));
    EXPECT_EQ(model.writeFailure(),
              (Failure{NativeCustomizationPageModel::confidenceSource(QStringLiteral("maths_hl_custom")),
                       QStringLiteral("Not saved. Not now")}))
        << "told beside the row that sent it";
    EXPECT_FALSE(model.error()) << "a failed save is no failed load";
    EXPECT_FALSE(model.preferences()->subjectConfidence.count(QStringLiteral("maths_hl_custom")));
    EXPECT_TRUE(model.subjects().size() == 2u);  // the panels keep their state

    // Text that is not a number becomes 30 minutes; the 45 saved earlier is not kept.
    model.chooseTime(QStringLiteral("lots"));
    EXPECT_EQ(model.preferences()->availableTimeMinutes, 30);
    // Checked with no wait, so the old failure has to go when the new save starts, not when it
    // succeeds.
    EXPECT_FALSE(model.writeFailure());  // a save clears it
}

// A reload sent before a choice answers after it: the choice stays on screen.
TEST_F(CustomizationPage, ALateReloadNeverUndoesAChoice) {
    loaded();
    const auto held = gate();
    // The held reply still says 20 minutes. The choice of 45 is made and saved while the reload
    // waits, so on release the model must recognise that its answer is older than the choice and
    // drop it.
    service().enqueue("GET", "/api/native/mission-preferences", ScriptedReply::json(200, missionJson).heldBy(held));
    auto reload = model.load();
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    model.chooseTime(QStringLiteral("45"));
    ASSERT_TRUE(waitUntil([&] { return !model.isSaving(); }));
    held->release();
    await(std::move(reload));
    EXPECT_EQ(model.preferences()->availableTimeMinutes, 45);
    EXPECT_FALSE(model.isLoading());
    EXPECT_FALSE(model.error());
}

// A save whose answer was lost reads back what the service holds; a reload sent before the
// choice, answering last, undoes neither.
TEST_F(CustomizationPage, ALateReloadNeverUndoesWhatALostSaveReadBack) {
    loaded();
    const auto held = gate();
    service().enqueue("GET", "/api/native/mission-preferences",
                      ScriptedReply::json(200, missionJson).heldBy(held));
    auto reload = model.load();
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    // The connection drops after the service has read the request, so the model cannot tell
    // whether the save was made and has to ask.
    service().enqueue("PUT", "/api/native/mission-preferences",
                      ScriptedReply::hangUp(testsupport::Hangup::afterReading));
    // Queued only once the reload is waiting on the earlier held reply, so this one goes to the
    // read-back. It reports 45, which means the lost save did arrive.
    service().enqueue(
        "GET", "/api/native/mission-preferences",
        ScriptedReply::json(
            200,
            QByteArray(missionJson).replace("\"availableTimeMinutes\": 20", "\"availableTimeMinutes\": 45")));
    model.chooseTime(QStringLiteral("45"));
    ASSERT_TRUE(waitUntil([&] { return !model.isSaving(); }));
    // One GET for the first load, one for the held reload and one for the read-back after the lost
    // save.
    EXPECT_EQ(service().requests("GET", "/api/native/mission-preferences").size(), 3u);
    EXPECT_EQ(model.preferences()->availableTimeMinutes, 45);
    EXPECT_FALSE(model.writeFailure()) << "the service holds the choice: nothing failed";
    held->release();
    await(std::move(reload));
    EXPECT_EQ(model.preferences()->availableTimeMinutes, 45);
    EXPECT_FALSE(model.error());
}

TEST_F(CustomizationPage, ResetToBalancedIsDisabledWhenAlreadyBalanced) {
    loaded();
    EXPECT_TRUE(model.canResetMission());
    await(model.resetMissionPreferences());
    EXPECT_EQ(*model.preferences(), NativeMissionPreferences::balanced);
    EXPECT_FALSE(model.canResetMission());
    // Even an explicit "okay", which is also what a missing entry reads as, makes the record
    // differ from the balanced one, so reset becomes available again.
    model.chooseConfidence(QStringLiteral("biology"), QStringLiteral("okay"));
    ASSERT_TRUE(waitUntil([&] { return !model.isSaving(); }));
    EXPECT_TRUE(model.canResetMission());
}

TEST_F(CustomizationPage, ChipsKeepTwelveAtMostAndMoveAReaddedSubjectToTheEnd) {
    loaded();
    for (const auto& subject : nativeSubjectCatalog()) {
        // Biology is already chosen, so toggling it here would remove it. With two subjects
        // loaded, ten more are accepted and the toggles after that change nothing.
        if (subject.id != QLatin1String("biology")) model.toggleSubject(subject.id);
    }
    EXPECT_EQ(model.subjects().size(), 12u);  // the unknown id counts too
    // The first toggle removes biology and takes the list from 12 to 11, which makes room for the
    // second to add it again at the end.
    model.toggleSubject(QStringLiteral("biology"));
    model.toggleSubject(QStringLiteral("biology"));
    EXPECT_EQ(model.subjects().back(), QStringLiteral("biology"));
    EXPECT_TRUE(model.canSaveSubjects());
}

TEST_F(CustomizationPage, ChipsWaitWhileTheSubjectsSaveAndTheServicesListWins) {
    loaded();
    model.toggleSubject(QStringLiteral("history"));
    const auto held = gate();
    service().enqueue("PUT", "/api/native/subjects",
                      ScriptedReply::json(200, R"({"subjects": ["history", "biology"]})").heldBy(held));
    // The save is held open with three subjects: the two loaded ones and history, appended last.
    // The body checked below keeps that order.
    auto saving = model.saveSubjects();
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    EXPECT_TRUE(model.isSavingSubjects());
    model.toggleSubject(QStringLiteral("physics"));  // not lost to the reply: not taken at all
    EXPECT_EQ(model.subjects().size(), 3u);
    held->release();
    await(std::move(saving));
    EXPECT_EQ(
        jsonObject(service().requests("PUT", "/api/native/subjects")[0].body).value("subjects").toArray(),
        (QJsonArray{"biology", "maths_hl_custom", "history"}));
    // The reply reorders the list and leaves out one subject that was sent. The model takes it as
    // both the shown and the saved list, so nothing is left to save.
    EXPECT_EQ(model.subjects(), (std::vector<QString>{QStringLiteral("history"), QStringLiteral("biology")}));
    EXPECT_EQ(model.status(), QStringLiteral("Subjects saved."));
    EXPECT_FALSE(model.canSaveSubjects());
    model.toggleSubject(QStringLiteral("physics"));
    EXPECT_FALSE(model.status());

    service().enqueue("PUT", "/api/native/subjects", ScriptedReply::json(500, R"({"error": "Nope"})"));
    await(model.saveSubjects());
    EXPECT_EQ(model.subjectsError(), QStringLiteral("Nope"));
    EXPECT_FALSE(model.error()) << "a failed save is no failed load";
    // Unlike a preference choice, a failed subjects save is not undone: physics stays chosen and
    // can be sent again.
    EXPECT_EQ(model.subjects().back(), QStringLiteral("physics"));
    EXPECT_TRUE(model.canSaveSubjects());
}

// A subject the service names twice goes back once and an empty one never; a save whose answer
// was lost counts as made when the service holds what it sent, and its list shows.
TEST_F(CustomizationPage, ASaveSendsARepeatedSubjectOnceAndAnEmptyOneNeverEvenWhenItsAnswerIsLost) {
    const QByteArray repeated = QByteArray(missionJson)
                                    .replace(R"("subjects": ["biology", "maths_hl_custom"])",
                                             R"("subjects": ["chemistry", "", "chemistry"])");
    // replace() leaves the text unchanged when it finds no match, so this stops the test from
    // running on the ordinary subjects if missionJson is reworded.
    ASSERT_NE(repeated, missionJson);
    service().on("GET", "/api/native/mission-preferences", ScriptedReply::json(200, repeated));
    loaded();
    // Loading drops the empty name but keeps the repeat. Repeats alone do not count as an unsaved
    // change; they are removed when the list to send is built, so chemistry, chemistry, physics
    // becomes chemistry, physics.
    EXPECT_EQ(model.subjects(),
              (std::vector<QString>{QStringLiteral("chemistry"), QStringLiteral("chemistry")}));
    EXPECT_FALSE(model.canSaveSubjects());
    model.toggleSubject(QStringLiteral("physics"));
    EXPECT_EQ(model.subjectsToSave(),
              (std::vector<QString>{QStringLiteral("chemistry"), QStringLiteral("physics")}));
    service().enqueue("PUT", "/api/native/subjects",
                      ScriptedReply::hangUp(testsupport::Hangup::afterReading));
    // The read-back adds an empty name to what was sent. It must still match the sent list once
    // that name is dropped, so the save is reported as made.
    service().enqueue(
        "GET", "/api/native/mission-preferences",
        ScriptedReply::json(200, QByteArray(repeated).replace(R"(["chemistry", "", "chemistry"])",
                                                              R"(["chemistry", "physics", ""])")));
    await(model.saveSubjects());
    ASSERT_TRUE(waitUntil([&] { return !model.isSaving(); }));
    const auto puts = service().requests("PUT", "/api/native/subjects");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(jsonObject(puts[0].body).value("subjects").toArray(), (QJsonArray{"chemistry", "physics"}));
    EXPECT_EQ(model.subjects(),
              (std::vector<QString>{QStringLiteral("chemistry"), QStringLiteral("physics")}));
    EXPECT_EQ(model.status(), QStringLiteral("Subjects saved."));
    EXPECT_FALSE(model.subjectsError());
    EXPECT_FALSE(model.canSaveSubjects());
}

TEST_F(CustomizationPage, AWorkChoiceSendsOnlyItsKeyAndTakesTheServicesRecord) {
    loaded();
    service().enqueue("PATCH", "/api/accessibility/preferences",
                      ScriptedReply::json(200, workJson("smaller", 7)));
    // The new value shows before any reply. The version then moves from 1 to 7, which proves the
    // service's whole record was taken and not just the changed key.
    model.updateWork(QStringLiteral("taskSteps"), QStringLiteral("smaller"));
    EXPECT_EQ(model.workPreferences()->taskSteps, QStringLiteral("smaller"));
    ASSERT_TRUE(waitUntil([&] { return !model.isSaving(); }));
    EXPECT_EQ(model.workPreferences()->version, 7);
    EXPECT_EQ(jsonObject(service().requests("PATCH", "/api/accessibility/preferences")[0].body),
              (QJsonObject{{"taskSteps", "smaller"}}));

    model.updateWork(QStringLiteral("colour"), QStringLiteral("red"));  // no such key: nothing at all
    EXPECT_FALSE(model.isSaving());

    service().enqueue("PATCH", "/api/accessibility/preferences",
                      ScriptedReply::json(500, R"({"error": "Busy"})"));
    model.updateWork(QStringLiteral("motion"), QStringLiteral("reduce"));
    ASSERT_TRUE(waitUntil([&] { return !model.isSaving(); }));
    // The failed change goes back to "system", and the failure names the motion row as its source,
    // so the page can show it there without reporting a failed load.
    EXPECT_EQ(model.workPreferences()->motion, QStringLiteral("system"));
    EXPECT_EQ(model.writeFailure(),
              (Failure{NativeCustomizationPageModel::workSource(QStringLiteral("motion")),
                       QStringLiteral("Not saved. Busy")}));
    EXPECT_FALSE(model.error());

    // The reset takes its values from the DELETE reply, including version 8, and clears the
    // failure left by the motion change.
    service().enqueue("DELETE", "/api/accessibility/preferences",
                      ScriptedReply::json(200, workJson("standard", 8)));
    await(model.resetWorkPreferences());
    EXPECT_EQ(model.workPreferences()->taskSteps, QStringLiteral("standard"));
    EXPECT_EQ(model.workPreferences()->version, 8);
    EXPECT_FALSE(model.writeFailure());
}

}  // namespace
