#include "study/NativeStudyPage.h"

#include "brand/BrandFocusRing.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "Screenshot.h"
#include "StudyTestSupport.h"
#include "X11TestDisplay.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace studytest;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

const QByteArray focusCatalogJson = R"({"subjects": [{"id": "bio", "label": "Biology", "papers": [
  {"paper": "paper2", "levels": ["HL"], "style": "written", "durationMin": 90, "totalMarks": 72,
   "blurb": "Data-based questions."}]}]})";

const QByteArray focusQuestionJson = R"({"questionId": "w1", "subject": "bio", "paper": "paper2",
  "level": "HL", "style": "written", "commandTerm": "Explain", "marks": 3, "topic": "Cells",
  "prompt": "Explain how mitochondria supply a cell with energy.", "difficulty": 2, "markSchemeToken": "t"})";

// On a real X server with a window manager, where keyboard focus is real.
class StudyFocus : public StudyTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    }
    NativeWorkspaceNavigation navigation;
};

TEST_F(StudyFocus, AfterSubmitTheFocusIsOnTheFirstMarkSchemePoint) {
    service().on("GET", "/api/native/study/catalog", ScriptedReply::json(200, focusCatalogJson));
    service().on("POST", "/api/exam/question", ScriptedReply::json(200, focusQuestionJson));
    const auto held = gate();
    service().on("POST", "/api/exam/grade",
                 ScriptedReply::json(200, R"({"selfAssess": true, "max": 3, "markPoints": [
                   "Aerobic respiration takes place in the mitochondria.",
                   "It releases energy from glucose.", "The energy is stored as ATP."]})")
                     .heldBy(held));
    NativeStudyPage page(navigation);
    page.resize(820, 500);
    page.show();
    ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
    ASSERT_TRUE(waitUntil([&] { return page.model().catalog().has_value(); }));
    page.model().chooseSubject(0);
    page.model().choosePaper(0);
    page.model().chooseMode(StudyMode::practice);
    page.model().getQuestionPressed();
    ASSERT_TRUE(waitUntil([&] {
        const auto* editor = page.findChild<QPlainTextEdit*>(QStringLiteral("answerEditor"));
        return editor && editor->isVisible() && QApplication::focusWidget() == editor;
    }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Respiration releases energy as ATP."));
    auto* submit = page.findChild<QPushButton*>(QStringLiteral("submitButton"));
    ASSERT_TRUE(waitUntil([&] { return submit->isEnabled(); }));
    submit->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == submit; }));
    QTest::keyClick(submit, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    held->release();
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QWidget*>(QStringLiteral("selfAssessView")); }));
    testsupport::settle();

    QWidget* first = page.findChild<QWidget*>(QStringLiteral("markPoint0Button"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_EQ(BrandFocusRing::target(), first);
    testsupport::saveScreenshot(page, QStringLiteral("study-self-assess-focus"));
    // Space ticks it: the student marks from the top, and "See result" is still ahead.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return page.model().checkedPoints().contains(0); }));
    EXPECT_EQ(page.model().phase(), StudyPhase::selfAssess);
}

}  // namespace
