/*
 * Drives the draft editor's model and page against a scripted service and a fake file picker: load
 * the subjects, choose a PDF, upload it for a review, edit the text and have it checked again. A
 * helper takes a model through the steps up to the first review, which later tests build on.
 * Replies held by a gate let the tests act while a request is out, for example by typing or by
 * leaving the draft. The last test goes the same way through the widgets.
 */
#include "tools/NativeDraftEditorPage.h"
#include "tools/NativeDraftEditorPageModel.h"

#include "brand/BrandKeyboard.h"
#include "platform/Services.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "FakeFilePicker.h"
#include "FocusWhenShown.h"
#include "Screenshot.h"
#include "ServiceTest.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace servicetest;
using testsupport::await;
using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// Builds a reply by hand so that fields can be left out: an empty id drops reviewId, and a null
// text drops documentText, whereas an empty text that is not null would still be written.
QByteArray review(const QString& id, const QString& text, int score = 3) {
    QByteArray json = R"({"criteria": [
        {"name": "Knowledge", "score": )" +
                      QByteArray::number(score) + R"(, "score_max": 6, "verdict": "developing",
         "finding": "The argument names the theory but does not apply it to the case.",
         "suggestion": "Tie each claim to the case study."},
        {"name": "Organisation", "score": 4, "score_max": 4, "verdict": "secure",
         "finding": "Paragraphs follow one line of thought.", "suggestion": "Keep the signposting."}])";
    if (!id.isEmpty()) json += R"(, "reviewId": ")" + id.toUtf8() + '"';
    // Wrapping the text in an array makes Qt quote and escape it. The indented output starts with
    // a bracket and ends with a bracket and a newline, so cutting one byte in front and two behind
    // leaves just the string.
    if (!text.isNull())
        json += R"(, "documentText": )" + QJsonDocument(QJsonArray{text}).toJson().mid(1).chopped(2);
    return json + '}';
}

class DraftEditor : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        auto picker = std::make_unique<testsupport::FakeFilePicker>();
        // Services owns the picker; this pointer is for scripting it and is good until TearDown
        // removes it.
        m_picker = picker.get();
        platform::Services::instance().setFilePicker(std::move(picker));
        // The space in the name is deliberate: the tests expect it unchanged in the upload and on
        // the button.
        m_pdf = m_folder.filePath(QStringLiteral("essay final.pdf"));
        QFile file(m_pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 draft");
    }
    void TearDown() override {
        platform::Services::instance().setFilePicker(nullptr);
        ServiceTest::TearDown();
    }
    // Loads `subjects`, picks the PDF and uploads it, answered by `reply`.
    void reviewed(NativeDraftEditorPageModel& model,
                  const QByteArray& reply = review("rev-1", "\n\n  My essay.\n")) {
        service().on("GET", "/api/native/subjects",
                     ScriptedReply::json(200, R"({"subjects": ["biology", "TOK", "english_a_lang_lit"]})"));
        service().on("POST", "/api/feedback", ScriptedReply::json(200, reply));
        // The steps depend on each other: without a loaded subject and a chosen file the model
        // does not allow an upload.
        await(model.loadSubjects());
        m_picker->answer(m_pdf);
        await(model.choosePDF(nullptr));
        await(model.upload());
    }

    testsupport::FakeFilePicker* m_picker = nullptr;
    QTemporaryDir m_folder;
    QString m_pdf;
};

// Words are split at underscores. One or two letters become capitals throughout (aa gives AA),
// three or more only get a capital in front (ess gives Ess), and the empty pieces from leading,
// trailing or doubled underscores vanish.
TEST(DraftSubjectLabels, CapitaliseWordsAndShortPieces) {
    const std::vector<std::pair<QString, QString>> cases{{"biology", "Biology"},
                                                         {"english_a_lang_lit", "English A Lang Lit"},
                                                         {"math_aa", "Math AA"},
                                                         {"ess", "Ess"},
                                                         {"__visual_arts_", "Visual Arts"},
                                                         {"", ""}};
    for (const auto& [id, label] : cases)
        EXPECT_EQ(NativeDraftEditorPageModel::subjectLabel(id), label) << id.toStdString();
}

TEST_F(DraftEditor, UploadShowsTheTrimmedTextAndRechecksAgainstTheLatestBaseline) {
    NativeDraftEditorPageModel model;
    reviewed(model);
    // Nobody picked a subject: the first one in the loaded list is taken.
    EXPECT_EQ(model.subject(), "biology");
    ASSERT_TRUE(model.review());
    // The blank lines and spaces around the text in the reply are gone, and the trimmed text
    // counts as saved.
    EXPECT_EQ(model.documentText(), "My essay.");
    EXPECT_TRUE(model.isSaved());
    const auto upload = service().requests("POST", "/api/feedback").front();
    EXPECT_EQ(upload.part("level")->content, "HL");
    EXPECT_EQ(upload.part("file")->filename, "essay final.pdf");
    EXPECT_FALSE(upload.part("baselineReviewId"));

    model.setDocumentText(QStringLiteral("  My better essay.\n"));
    EXPECT_FALSE(model.isSaved());
    // Two different replies in a row: the first has no review id and a text that must not reach
    // the editor, the second has an id but no text.
    service().enqueue("POST", "/api/feedback", ScriptedReply::json(200, review("", "ignored")));
    service().enqueue("POST", "/api/feedback", ScriptedReply::json(200, review("rev-3", QString())));
    // Drops the first upload from the record, so the list below holds the two rechecks alone.
    service().clearRequests();
    await(model.recheck());
    EXPECT_TRUE(model.isSaved());
    EXPECT_EQ(model.documentText(), "  My better essay.\n");  // the editor keeps what was typed
    await(model.recheck());

    const auto rechecks = service().requests("POST", "/api/feedback");
    ASSERT_EQ(rechecks.size(), 2u);
    // The request carries the trimmed text although the editor keeps its spaces, and the baseline
    // is the id from the upload's review.
    EXPECT_EQ(jsonObject(rechecks[0].body), QJsonObject({{"text", "My better essay."},
                                                         {"subject", "biology"},
                                                         {"level", "HL"},
                                                         {"baselineReviewId", "rev-1"}}));
    // The first recheck's reply had no id: the next goes without a baseline.
    EXPECT_FALSE(jsonObject(rechecks[1].body).contains("baselineReviewId"));
    EXPECT_EQ(model.review()->reviewId, "rev-3");
}

TEST_F(DraftEditor, FailuresShowTheirTextAndKeepWhatIsOnScreen) {
    NativeDraftEditorPageModel model;
    // A text of nothing but white space counts as unreadable: no review is kept, but the file
    // stays chosen so the upload can be tried again.
    reviewed(model, review("rev-1", " \n\t\n"));
    EXPECT_FALSE(model.review());
    EXPECT_EQ(model.error(), "The PDF did not contain readable text.");
    EXPECT_TRUE(model.canUpload());

    service().on("POST", "/api/feedback", ScriptedReply::json(200, review("rev-1", "Text")));
    await(model.upload());
    EXPECT_FALSE(model.error());
    service().on("POST", "/api/feedback", ScriptedReply::json(500, R"({"message": "Reviewer is busy"})"));
    await(model.recheck());
    EXPECT_EQ(model.error(), "Reviewer is busy");
    // A failed recheck leaves the earlier review in place, so its id is still the baseline for the
    // next attempt.
    EXPECT_EQ(model.review()->reviewId, "rev-1");
    EXPECT_FALSE(model.isLoading());

    model.setDocumentText(QStringLiteral(" \n "));
    // White space alone would be trimmed to nothing, so there is no text to check.
    EXPECT_FALSE(model.canRecheck());
}

TEST_F(DraftEditor, AFailedSubjectLoadLeavesAnEmptyPickerAndIsNotRetried) {
    service().on("GET", "/api/native/subjects", ScriptedReply::json(503, "{}"));
    NativeDraftEditorPageModel model;
    await(model.loadSubjects());
    // A failed load gives an empty list rather than no list, which marks the loading as done; the
    // second call below therefore sends no request.
    ASSERT_TRUE(model.subjects());
    EXPECT_TRUE(model.subjects()->empty());
    EXPECT_EQ(model.error(), "Request failed (503).");
    await(model.loadSubjects());
    EXPECT_EQ(service().requests("GET", "/api/native/subjects").size(), 1u);
    m_picker->answer(m_pdf);
    await(model.choosePDF(nullptr));
    EXPECT_FALSE(model.canUpload());  // no subject
}

TEST_F(DraftEditor, TextTypedDuringARecheckStaysEdited) {
    NativeDraftEditorPageModel model;
    reviewed(model);
    auto gate = std::make_shared<ReplyGate>();
    // The gate keeps the reply back until the test has typed, which puts the edit between sending
    // and receiving.
    service().on("POST", "/api/feedback", ScriptedReply::json(200, review("rev-2", QString())).heldBy(gate));
    auto recheck = model.recheck();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    EXPECT_FALSE(model.canRecheck());
    await(model.recheck());  // refused while one runs
    model.setDocumentText(QStringLiteral("My essay. And more."));
    gate->release();
    await(std::move(recheck));
    EXPECT_EQ(model.review()->reviewId, "rev-2");
    // Saved means equal to the text that was sent, not that the latest request went well, so what
    // was typed in between still counts as unsaved.
    EXPECT_FALSE(model.isSaved());
    // The upload and one recheck; the recheck asked for while the first was running sent nothing.
    EXPECT_EQ(service().requests("POST", "/api/feedback").size(), 2u);
}

TEST_F(DraftEditor, ALateRecheckAfterChoosingAnotherDraftIsDropped) {
    NativeDraftEditorPageModel model;
    reviewed(model);
    // Changed from the default HL, so the check after leaving the draft shows that the level is
    // kept rather than reset.
    model.setLevel(QStringLiteral("SL"));
    auto gate = std::make_shared<ReplyGate>();
    service().on("POST", "/api/feedback", ScriptedReply::json(200, review("rev-2", QString())).heldBy(gate));
    auto recheck = model.recheck();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    model.chooseAnotherDraft();
    // Leaving the draft ends the loading state at once, although the reply is still held.
    EXPECT_FALSE(model.isLoading());
    EXPECT_FALSE(model.sourcePath());
    EXPECT_EQ(model.subject(), "biology");
    EXPECT_EQ(model.level(), "SL");
    gate->release();
    await(std::move(recheck));
    // The reply did arrive, but it belongs to the draft that was left, so it must bring back
    // neither its review nor its text.
    EXPECT_FALSE(model.review());
    EXPECT_TRUE(model.documentText().isEmpty());
}

TEST_F(DraftEditor, CancellingThePickerKeepsTheChosenFile) {
    NativeDraftEditorPageModel model;
    m_picker->answer(m_pdf);
    await(model.choosePDF(nullptr));
    await(model.choosePDF(nullptr));  // no answer: cancelled
    EXPECT_EQ(model.sourcePath(), m_pdf);
    EXPECT_EQ(m_picker->lastRequest().title, "Choose draft PDF");
    EXPECT_TRUE(m_picker->lastRequest().nameFilters.join(' ').contains("*.pdf"));
}

TEST_F(DraftEditor, ThePageGoesFromSetupToReviewAndBack) {
    service().on("GET", "/api/native/subjects",
                 ScriptedReply::json(200, R"({"subjects": ["biology", "english_a_lang_lit"]})"));
    auto gate = std::make_shared<ReplyGate>();
    service().on("POST", "/api/feedback",
                 ScriptedReply::json(200, review("rev-1",
                                                 "Photosynthesis turns light into chemical energy.\n\n"
                                                 "Plants in shade grow taller stems."))
                     .heldBy(gate));
    m_picker->answer(m_pdf);
    NativeWorkspaceNavigation navigation;
    NativeDraftEditorPage page(navigation);
    page.resize(1000, 900);
    page.show();
    auto button = [&](const char* name) { return page.findChild<QPushButton*>(name); };
    auto* picker = page.findChild<QComboBox*>("subjectPicker");
    ASSERT_NE(picker, nullptr);
    // The page asks for the subjects by itself, so the test waits for both the picker and its two
    // entries.
    ASSERT_TRUE(waitUntil([&] { return picker->isVisible() && picker->count() == 2; }));
    EXPECT_EQ(picker->itemText(1), "English A Lang Lit");
    // A subject is there but no PDF yet, and the button needs both.
    EXPECT_FALSE(button("reviewButton")->isEnabled());

    picker->setCurrentIndex(1);
    QTest::mouseClick(button("levelSLButton"), Qt::LeftButton);
    QTest::mouseClick(button("choosePDFButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return button("choosePDFButton")->text() == "essay final.pdf"; }));
    EXPECT_TRUE(button("reviewButton")->isEnabled());
    QTest::mouseClick(button("reviewButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    EXPECT_EQ(button("reviewButton")->text(), "Reviewing…");
    // Busy: it shows the work and a second press sends nothing.
    EXPECT_TRUE(BrandKeyboard::isBusy(button("reviewButton")));
    QTest::mouseClick(button("reviewButton"), Qt::LeftButton);
    EXPECT_EQ(service().requests("POST", QStringLiteral("/api/feedback")).size(), 1u);
    gate->release();

    ASSERT_TRUE(waitUntil([&] { return button("recheckButton")->isVisible(); }));
    auto* status = page.findChild<QLabel*>("statusLabel");
    auto* editor = page.findChild<QPlainTextEdit*>("documentTextEditor");
    EXPECT_EQ(status->text(), "SAVED");
    EXPECT_TRUE(editor->toPlainText().startsWith("Photosynthesis"));
    EXPECT_EQ(page.findChildren<QWidget*>("criterionBlock").size(), 2);
    // Score and maximum both come from the first criterion in the reply.
    EXPECT_EQ(page.findChildren<QLabel*>("criterionScoreLabel").front()->text(), "3 / 6");
    testsupport::saveScreenshot(page, QStringLiteral("draft-editor-reviewed"));

    // Keys go to the editor only once it has the focus, and it has just appeared.
    ASSERT_TRUE(testsupport::focusWhenShown(editor, {}, Qt::OtherFocusReason));
    QTest::keyClick(editor, Qt::Key_A);
    // No wait is needed: the key press changes the text, the model and the label before keyClick()
    // returns.
    EXPECT_EQ(status->text(), "EDITED");
    EXPECT_EQ(page.model().documentText(), editor->toPlainText());

    QTest::mouseClick(button("chooseAnotherButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return button("choosePDFButton")->isVisible(); }));
    EXPECT_EQ(button("choosePDFButton")->text(), "Choose PDF");
    // Going back clears the file but keeps the subject that was picked, not the first in the list.
    EXPECT_EQ(page.findChild<QComboBox*>("subjectPicker")->currentText(), "English A Lang Lit");
    // Looked at last, but this is the only upload of the test: it shows that the choices made in
    // the widgets reached the request.
    const auto upload = service().requests("POST", "/api/feedback").front();
    EXPECT_EQ(upload.part("subject")->content, "english_a_lang_lit");
    EXPECT_EQ(upload.part("level")->content, "SL");
    testsupport::saveScreenshot(page, QStringLiteral("draft-editor-setup"));
}

}  // namespace
