/*
 * Tests the form that logs a CAS experience, first through its model and then through the visible
 * page with real clicks and key presses. Replies are scripted per method and path, and a ReplyGate
 * holds one back so that a test can look at the state while a request is running. Saving takes two
 * steps: the experience is created first, then the photo is uploaded under the id that came back,
 * so the two can fail separately. Most checks read the requests the service received as well as
 * what the model or page shows.
 */
#include "tools/NativeCASLogPage.h"
#include "tools/NativeCASLogPageModel.h"

#include "brand/BrandKeyboard.h"
#include "platform/Services.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "FakeFilePicker.h"
#include "FocusWhenShown.h"
#include "Screenshot.h"
#include "ServiceTest.h"

#include "CaseName.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace servicetest;
using testsupport::await;
using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// The outcomes here are fixed and need not match what a test sent, so tests check outcomes in the
// request body. The id "e-1" is what later uploads must carry.
const QByteArray savedExperienceReply =
    R"({"experience": {"id": "e-1", "title": "Coached", "strand": "service",
  "learning_outcomes": [1, 3], "start_date": "2026-03-10", "status": "completed"}})";
const char* experiencesPath = "/api/cas/experiences";
const char* evidencePath = "/api/cas/evidence/upload";
const char* suggestPath = "/api/cas/ai/suggest-lo";

class CASLog : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        auto picker = std::make_unique<testsupport::FakeFilePicker>();
        m_picker = picker.get();
        platform::Services::instance().setFilePicker(std::move(picker));
        // The space in the name lets the upload test check that the file name arrives unchanged.
        m_photo = m_folder.filePath(QStringLiteral("beach clean.png"));
        QFile file(m_photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The length is given explicitly: 8 bytes up to the second line feed plus 5 for "bytes"
        // make 13.
        file.write(QByteArray("\x89PNG\r\n\x1a\nbytes", 13));
    }
    void TearDown() override {
        // Destroys the fake, so m_picker must not be used after this; the base fixture is torn
        // down last, in reverse order of SetUp.
        platform::Services::instance().setFilePicker(nullptr);
        ServiceTest::TearDown();
    }
    // Brings the model to a state that can be saved, with no outcomes selected. The picker's
    // answer is set before chooseEvidence() because the model asks for it during that call.
    void fill(NativeCASLogPageModel& model, bool withPhoto) {
        model.setSentence(QStringLiteral("Led the beach clean-up. Forty bags collected."));
        model.setStrand(CASStrand::service);
        if (withPhoto) {
            m_picker->answer(m_photo);
            await(model.chooseEvidence(nullptr));
        }
    }

    NativeWorkspaceNavigation m_navigation;
    testsupport::FakeFilePicker* m_picker = nullptr;
    QTemporaryDir m_folder;
    QString m_photo;
};

TEST_F(CASLog, ReadyNeedsThreeCharactersAndAStrand) {
    NativeCASLogPageModel model(m_navigation);
    // Length is counted after trimming and in characters as a reader sees them. A thumb with a
    // skin tone is two code points and four UTF-16 units, so two thumbs are 8 units long yet still
    // count as 2 and are too short.
    const std::vector<std::pair<QString, bool>> cases{{"  ab  ", false},
                                                      {"\n\nab\n", false},
                                                      {"abc", true},
                                                      {"  👍🏽👍🏽👍🏽 ", true},
                                                      {"👍🏽👍🏽", false}};
    // The first pass has no strand, so even the sentences that are long enough must not be ready;
    // the second pass repeats them with one set.
    for (const auto& [sentence, ready] : cases) {
        model.setSentence(sentence);
        EXPECT_FALSE(model.isReady()) << "no strand yet";
    }
    model.setStrand(CASStrand::creativity);
    for (const auto& [sentence, ready] : cases) {
        model.setSentence(sentence);
        EXPECT_EQ(model.isReady(), ready) << sentence.toStdString();
    }
}

TEST_F(CASLog, SuggestionsReplaceTheSelectionWithOnlyTheOutcomesShown) {
    NativeCASLogPageModel model(m_navigation);
    fill(model, false);
    // Selected by hand beforehand, so that the result can show a suggestion replaces the selection
    // instead of adding to it.
    model.toggleOutcome(4);
    // 9, 0 and -1 are not outcomes the form shows and are dropped; 5 and 2 remain, and the set
    // orders them as 2, 5.
    service().on(
        "POST", suggestPath,
        ScriptedReply::json(200, R"({"suggested": [5, 2, 9, 0, -1], "rationale": "Teamwork on the day."})"));
    await(model.suggest());
    EXPECT_EQ(model.outcomes(), (std::set<qint64>{2, 5}));
    EXPECT_EQ(model.rationale(), "Teamwork on the day.");
    const QJsonObject body = jsonObject(onlyRequest().body);
    EXPECT_EQ(body.value("description").toString(), "Led the beach clean-up. Forty bags collected.");

    model.setStrand(CASStrand::activity);  // a new strand drops the rationale, not the selection
    EXPECT_FALSE(model.rationale());
    EXPECT_EQ(model.outcomes().size(), 2u);

    // A refused suggestion must leave {2, 5} as it was and show the service's own message.
    service().on("POST", suggestPath, ScriptedReply::json(422, R"({"error": "Too short"})"));
    await(model.suggest());
    EXPECT_EQ(model.error(), "Too short");
    EXPECT_EQ(model.outcomes().size(), 2u);
    // An empty list is still an answer: it clears the selection, the empty rationale becomes no
    // rationale, and the error of the attempt before is removed.
    service().on("POST", suggestPath, ScriptedReply::json(200, R"({"suggested": [], "rationale": ""})"));
    await(model.suggest());
    EXPECT_TRUE(model.outcomes().empty());
    EXPECT_FALSE(model.rationale());
    EXPECT_FALSE(model.error());
}

TEST_F(CASLog, SavesOutcomesInOrderWithTheRouteContext) {
    // The route's contextId is expected in the request body under the name workContextId.
    m_navigation.setRouteQuery({{"contextId", "ctx-9"}});
    NativeCASLogPageModel model(m_navigation);
    fill(model, false);
    // Toggled out of order on purpose: 6, 1, 3 must be sent as 1, 3, 6.
    for (qint64 number : {6, 1, 3}) model.toggleOutcome(number);
    service().on("POST", experiencesPath, ScriptedReply::json(201, savedExperienceReply));
    await(model.save());
    EXPECT_TRUE(model.isSaved());
    const auto request = onlyRequest();
    const QJsonObject body = jsonObject(request.body);
    EXPECT_EQ(body.value("learning_outcomes").toArray(), QJsonArray({1, 3, 6}));
    EXPECT_EQ(body.value("workContextId").toString(), "ctx-9");

    model.reset();
    EXPECT_TRUE(model.sentence().isEmpty());
    EXPECT_FALSE(model.isSaved());
    EXPECT_FALSE(model.isReady());
}

TEST_F(CASLog, AFailedPhotoIsRetriedAloneOnTheSameExperience) {
    NativeCASLogPageModel model(m_navigation);
    fill(model, true);
    service().on("POST", experiencesPath, ScriptedReply::json(201, savedExperienceReply));
    // Stays in force until replaced, so it fails both the upload made by save() and the first
    // retry.
    service().on("POST", evidencePath, ScriptedReply::json(500, R"({"message": "Storage is down"})"));
    await(model.save());
    EXPECT_FALSE(model.isSaved());
    EXPECT_TRUE(model.evidenceFailed());
    EXPECT_FALSE(model.error());  // the record is safe; the upload's own text is not shown
    // Kept although isSaved() is false: the retry needs this id to attach the photo without
    // creating a second experience.
    EXPECT_EQ(model.savedExperienceID(), "e-1");

    await(model.retryEvidence());  // fails again: nothing changes
    EXPECT_TRUE(model.evidenceFailed());

    auto gate = std::make_shared<ReplyGate>();
    service().on("POST", evidencePath, ScriptedReply::json(200, "{}").heldBy(gate));
    // Started but not awaited, since its reply is held. The wait below makes sure it has reached
    // the service before the second retry is tried.
    auto retry = model.retryEvidence();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    // This returns while the gate is still closed, which shows that it does not queue behind the
    // running upload.
    await(model.retryEvidence());  // refused while one runs
    // Must come before the await, or the first retry would have no reply to finish with.
    gate->release();
    await(std::move(retry));
    EXPECT_TRUE(model.isSaved());
    EXPECT_FALSE(model.evidenceFailed());

    EXPECT_EQ(service().requests("POST", experiencesPath).size(), 1u);
    const auto uploads = service().requests("POST", evidencePath);
    // One upload from save(), one from the failed retry and one from the held retry; the refused
    // call adds none.
    ASSERT_EQ(uploads.size(), 3u);
    for (const auto& upload : uploads) {
        EXPECT_EQ(upload.part("experience_id")->content, "e-1");
        EXPECT_EQ(upload.part("file")->filename, "beach clean.png");
        // The label is the first sentence of the entry without its full stop; "Forty bags
        // collected." is left out.
        EXPECT_EQ(upload.part("label")->content, "Led the beach clean-up");
    }
}

TEST_F(CASLog, AFailedCreateKeepsTheFormAndSendsNoPhoto) {
    NativeCASLogPageModel model(m_navigation);
    fill(model, true);
    // The body carries no message, so the text expected below is chosen by the client from the
    // status.
    service().on("POST", experiencesPath, ScriptedReply::json(401, "{}"));
    await(model.save());
    EXPECT_EQ(model.error(), "Sign in to use this feature.");
    EXPECT_FALSE(model.isSaved());
    EXPECT_FALSE(model.evidenceFailed());
    EXPECT_FALSE(model.isSaving());
    EXPECT_EQ(model.evidencePath(), m_photo);
    // Without a created experience there is no id to upload under, so the photo is not sent and
    // stays chosen for the next save.
    EXPECT_TRUE(service().requests("POST", evidencePath).empty());
}

TEST_F(CASLog, ChoosingAStrandKeepsThePageWhereTheStudentIs) {
    NativeCASLogPage page(m_navigation);
    // Low enough that the content does not fit. The later check that the scroll value is above 0
    // guards this, because a page that cannot scroll would pass without testing anything.
    page.resize(900, 520);
    page.show();
    testsupport::settle();
    auto* scroll = page.findChild<QScrollArea*>(QStringLiteral("toolsPage"));
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    testsupport::settle();
    const int before = scroll->verticalScrollBar()->value();
    ASSERT_GT(before, 0);
    auto* strand = page.findChild<QPushButton*>(QStringLiteral("serviceStrandButton"));
    const QPoint where = strand->mapTo(&page, QPoint(0, 0));
    QTest::mouseClick(strand, Qt::LeftButton);
    testsupport::settle();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), before);
    // The button is looked up again rather than reusing the pointer, so the comparison holds even
    // if the click rebuilt the form.
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("serviceStrandButton"))->mapTo(&page, QPoint(0, 0)), where);
}

TEST_F(CASLog, ThePageLogsAnExperienceWithAPhoto) {
    service().on(
        "POST", suggestPath,
        ScriptedReply::json(200, R"({"suggested": [2, 5], "rationale": "Organising forty volunteers shows )"
                                 R"(initiative and collaboration."})"));
    auto gate = std::make_shared<ReplyGate>();
    service().on("POST", experiencesPath, ScriptedReply::json(201, savedExperienceReply).heldBy(gate));
    service().on("POST", evidencePath, ScriptedReply::json(200, "{}"));
    m_picker->answer(m_photo);
    NativeCASLogPage page(m_navigation);
    page.resize(1000, 1250);
    page.show();
    // These search the page on each call, because widgets can appear, vanish or be replaced as the
    // state changes; a stored pointer could go stale.
    auto button = [&](const QString& name) { return page.findChild<QPushButton*>(name); };
    auto label = [&](const QString& name) { return page.findChild<QLabel*>(name); };
    EXPECT_FALSE(button("saveButton")->isEnabled());
    EXPECT_FALSE(button("suggestButton")->isEnabled());

    QTest::keyClicks(page.findChild<QPlainTextEdit*>("sentenceEditor"),
                     "Organised the beach clean-up with forty volunteers.");
    QTest::mouseClick(button("serviceStrandButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return button("saveButton")->isEnabled(); }));
    QTest::mouseClick(button("evidenceButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return label("evidenceDetailLabel")->text() == "beach clean.png"; }));
    EXPECT_EQ(label("evidenceTitleLabel")->text(), "Change evidence");
    QTest::mouseClick(button("suggestButton"), Qt::LeftButton);
    // The label may not exist until the suggestion arrives, hence the null check before
    // isVisible().
    ASSERT_TRUE(waitUntil([&] { return label("rationaleLabel") && label("rationaleLabel")->isVisible(); }));
    EXPECT_EQ(label("selectedCountLabel")->text(), "2 selected");
    // Adds 4 by hand to the suggested 2 and 5, so the saved body must hold 2, 4, 5.
    QTest::mouseClick(button("outcome4Button"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return label("selectedCountLabel")->text() == "3 selected"; }));
    EXPECT_EQ(page.findChild<QPlainTextEdit*>("sentenceEditor")->toPlainText(),
              "Organised the beach clean-up with forty volunteers.");
    testsupport::saveScreenshot(page, QStringLiteral("cas-log-form"));

    QTest::mouseClick(button("saveButton"), Qt::LeftButton);
    // Once the gate is waiting, the request has arrived but is unanswered, which keeps the page in
    // its saving state for the checks below.
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    EXPECT_EQ(button("saveButton")->text(), "Saving…");
    // Disabled, or kept enabled for the focus it took and deaf to presses: a second click sends nothing.
    EXPECT_TRUE(!button("saveButton")->isEnabled() || BrandKeyboard::isBusy(button("saveButton")));
    QTest::mouseClick(button("saveButton"), Qt::LeftButton);
    testsupport::settle();
    EXPECT_EQ(service().requests("POST", experiencesPath).size(), 1u);
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QWidget*>("savedPanel") != nullptr; }));
    EXPECT_EQ(jsonObject(service().requests("POST", experiencesPath).front().body)
                  .value("learning_outcomes")
                  .toArray(),
              QJsonArray({2, 4, 5}));
    // The upload follows the create without another press.
    EXPECT_EQ(service().requests("POST", evidencePath).size(), 1u);
    testsupport::saveScreenshot(page, QStringLiteral("cas-log-saved"));

    QTest::mouseClick(button("stateActionButton"), Qt::LeftButton);  // Log another
    ASSERT_TRUE(waitUntil([&] { return button("saveButton") != nullptr; }));
    EXPECT_TRUE(page.findChild<QPlainTextEdit*>("sentenceEditor")->toPlainText().isEmpty());
    QTest::mouseClick(button("casProjectButton"), Qt::LeftButton);
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::toolsCASProject);
}

// "Save experience" whose connection drops before the service read it, or after it made the experience.
struct DroppedExperience {
    const char* name;
    testsupport::Hangup when;
};

// Reuses the picker, photo and navigation set up by CASLog and adds the moment of the drop as the
// parameter.
class CASLogDroppedSave : public CASLog, public ::testing::WithParamInterface<DroppedExperience> {};

// A lost reply does not tell the client whether the experience was made. Both cases therefore
// expect the same: no silent resend, the draft kept, and a message that the answer was lost.
TEST_P(CASLogDroppedSave, SendsOnceAndKeepsTheDraftBesideItsError) {
    // Queued for a single request, with no standing reply behind it.
    service().enqueue("POST", experiencesPath, ScriptedReply::hangUp(GetParam().when));
    NativeCASLogPage page(m_navigation);
    page.resize(1000, 900);
    page.show();
    page.activateWindow();
    auto button = [&](const QString& name) { return page.findChild<QPushButton*>(name); };
    const QString sentence = QStringLiteral("Organised the beach clean-up with forty volunteers.");
    QTest::keyClicks(page.findChild<QPlainTextEdit*>("sentenceEditor"), sentence);
    QTest::mouseClick(button("serviceStrandButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return button("saveButton")->isEnabled(); }));
    // Focus is put on the button first, so that the last check can show the keyboard position
    // survives the failure.
    ASSERT_TRUE(testsupport::focusWhenShown(button("saveButton"), {}, Qt::OtherFocusReason));
    QTest::mouseClick(button("saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QWidget*>("errorPanel") != nullptr; }));
    // Gives a possible automatic resend and the layout time to happen before requests are counted
    // and positions compared.
    testsupport::settle();

    EXPECT_EQ(service().requests("POST", experiencesPath).size(), 1u) << "one experience per press";
    EXPECT_EQ(page.model().error(), QString::fromLatin1(NativeCASLogPageModel::answerLostText));
    EXPECT_EQ(page.findChild<QPlainTextEdit*>("sentenceEditor")->toPlainText(), sentence);
    EXPECT_EQ(page.model().strand(), CASStrand::service);
    auto* panel = page.findChild<QWidget*>("errorPanel");
    auto* save = button("saveButton");
    // Maps to page coordinates, because the widgets may have different parents and their own y
    // values could not be compared.
    const auto top = [&](QWidget* widget) { return widget->mapTo(&page, QPoint(0, 0)).y(); };
    EXPECT_LT(top(page.findChild<QPlainTextEdit*>("sentenceEditor")), top(panel)) << "below the draft";
    EXPECT_LT(top(panel), top(save)) << "just above the button that sent it";
    // Polled with a fresh lookup, as focus may return a little after the error panel appears.
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == button("saveButton"); }));
}

INSTANTIATE_TEST_SUITE_P(Drops, CASLogDroppedSave,
                         ::testing::Values(DroppedExperience{"beforeWork", testsupport::Hangup::beforeReading},
                                           DroppedExperience{"afterWork", testsupport::Hangup::afterReading}),
                         testsupport::CaseName());

}  // namespace
