#include "study/NativeStudyPage.h"
#include "study/NativeZevezedaPage.h"
#include "study/StudySettings.h"

#include "common/UserDefaults.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "StudyTestSupport.h"
#include "X11TestDisplay.h"

#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace studytest;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// On a real X server with a window manager: window events are not page events.
class StudyWindow : public StudyTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    }
    template <class Page>
    void showActive(Page& page) {
        page.resize(900, 760);
        page.show();
        ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
    }
    NativeWorkspaceNavigation navigation;
};

TEST_F(StudyWindow, DaveDevEdorKeepsTheAnsweredRoundThroughMinimiseRestoreAndADesktopSwitch) {
    const ZeveZedaPuzzle puzzle =
        zeveZedaPuzzle(QDateTime(QDate(2025, 1, 1), QTime(9, 0), QTimeZone::utc()), QStringLiteral("en"));
    common::UserDefaults::remove(StudySettings::zevezedaKey(puzzle.date));
    NativeZevezedaPage page(navigation, puzzle);
    showActive(page);
    page.model().answer(QStringLiteral("3–4"));
    ASSERT_EQ(page.model().current(), 0);  // the round's rationale shows until "next"

    ASSERT_TRUE(testsupport::x11::minimiseAndRestore(page));
    EXPECT_EQ(page.model().current(), 0);
    ASSERT_TRUE(testsupport::x11::switchDesktopAwayAndBack(page));
    EXPECT_EQ(page.model().current(), 0);
    EXPECT_TRUE(page.model().answers()[0].has_value());

    // Entering the page again restores the day, on the first unanswered round.
    page.hide();
    page.show();
    EXPECT_EQ(page.model().current(), 1);
}

TEST_F(StudyWindow, BackPressedAcrossAClockTickDuringATimedQuestionWorks) {
    service().on("GET", "/api/native/study/catalog",
                 ScriptedReply::json(200, R"({"subjects": [{"id": "bio", "label": "Biology HL", "papers": [
      {"paper": "paper2", "levels": ["SL", "HL"], "style": "written", "durationMin": 90, "totalMarks": 72,
       "blurb": "Data-based questions."}]}]})"));
    service().on("POST", "/api/exam/question",
                 ScriptedReply::json(200, R"({"questionId": "q-7", "subject": "bio", "paper": "paper2",
      "level": "SL", "style": "written", "commandTerm": "Explain", "marks": 4, "topic": "Cells",
      "prompt": "Explain.", "difficulty": 2, "markSchemeToken": "tok"})"));
    navigation.show(NativeWorkspaceTab::study);
    NativeStudyPage page(navigation);
    showActive(page);
    ASSERT_TRUE(waitUntil([&] { return page.model().catalog().has_value(); }));
    page.model().chooseSubject(0);
    page.model().choosePaper(0);
    page.model().chooseMode(StudyMode::test);
    page.model().startTest();
    ASSERT_TRUE(waitUntil([&] { return page.model().question().has_value(); }));
    // The question's view is drawn a turn after the model has it and gives its answer field the
    // focus a turn later still: a press that came first would lose the focus, and Back its press.
    ASSERT_TRUE(waitUntil([&] {
        const auto* editor = page.findChild<QWidget*>("answerEditor");
        return editor && editor->isVisible() && page.focusWidget() == editor;
    }));
    ASSERT_NE(page.findChild<QPushButton*>("backButton"), nullptr);
    ASSERT_TRUE(page.model().headingSubtitle().has_value());

    QPointer<QPushButton> back = page.findChild<QPushButton*>("backButton");
    const QString before = *page.model().headingSubtitle();
    QTest::mousePress(back, Qt::LeftButton, {}, back->rect().center());
    page.model().tick();
    ASSERT_TRUE(waitUntil([&] { return page.model().headingSubtitle() != before; }));
    QCoreApplication::processEvents();  // the redraw the tick asked for
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(back);  // the same button, still pressed
    ASSERT_EQ(page.findChild<QPushButton*>("backButton"), back.data());
    QTest::mouseRelease(back, Qt::LeftButton, {}, back->rect().center());
    EXPECT_EQ(navigation.selection(), NativeWorkspaceTab::today);
}

}  // namespace
