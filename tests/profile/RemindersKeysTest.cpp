// Reminders driven by keys through the X server while the service's list repeats ids, leaves
// them empty or reorders the reminders, with the accessibility bus read as a screen reader reads it.
#include "FocusWhenShown.h"
#include "ProfileTestSupport.h"

#include "app/NativeStudentFeaturesView.h"
#include "profile/NativeRemindersPage.h"

#include "AccessibilityBus.h"
#include "Screenshot.h"
#include "X11TestDisplay.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace profiletest;

const QString remindersPath = QStringLiteral("/api/native/reminders");

QByteArray reminder(const char* id, const char* title) {
    return QStringLiteral(R"({"id": "%1", "title": "%2", "subject": "biology", "importance": "high",
        "dueDate": "2030-12-18", "remindAt": "2030-12-17T17:00:00Z", "status": "active"})")
        .arg(QString::fromLatin1(id), QString::fromLatin1(title))
        .toUtf8();
}

QByteArray remindersJson(const QList<QByteArray>& reminders) {
    return "{\"reminders\": [" + reminders.join(", ") +
           R"(], "subjects": [{"id": "biology", "label": "Biology"}, {"id": "history", "label": "History"}]})";
}

class RemindersKeys : public OnScreenPageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        service().on("GET", QStringLiteral("/api/native/me"), ScriptedReply::json(200, accountJson));
        service().on("GET", QStringLiteral("/api/native/mission-preferences"),
                     ScriptedReply::json(200, R"({"preferences": {"availableTimeMinutes": 30,
                       "challengeLevel": "balanced", "recommendationStyle": "balanced",
                       "subjectConfidence": {}}, "subjects": ["biology"]})"));
    }

    // The workspace on Reminders, active on the X server.
    std::unique_ptr<NativeStudentFeaturesView> showWorkspace() {
        navigation().setSelection(NativeWorkspaceTab::reminders);
        navigation().setShowing(true);
        auto view =
            std::make_unique<NativeStudentFeaturesView>(navigation(), NativeStudentFeaturesCallbacks{});
        view->resize(1024, 900);
        view->show();
        EXPECT_TRUE(testsupport::x11::activateWindowAndWait(quint32(view->winId())));
        return view;
    }
    // The reminders' titles as the screen shows them, top to bottom.
    static QStringList shownTitles(QWidget& view) {
        QList<QWidget*> cards;
        for (auto* card : view.findChildren<QWidget*>(QStringLiteral("reminderCard")))
            if (card->isVisible()) cards << card;
        std::sort(cards.begin(), cards.end(), [&view](QWidget* one, QWidget* other) {
            return one->mapTo(&view, QPoint()).y() < other->mapTo(&view, QPoint()).y();
        });
        QStringList titles;
        for (QWidget* card : cards)
            titles << card->findChild<QLabel*>(QStringLiteral("reminderTitleLabel"))->text();
        return titles;
    }
    static bool showsTitles(QWidget& view, const QStringList& titles) {
        return waitUntil([&] { return shownTitles(view) == titles; });
    }
    // The focus on `control` as the student's Tab puts it there, once they could press it: shown
    // in the active window, the page's pending work done (`pageIsIdle`, when given).
    [[nodiscard]] static ::testing::AssertionResult focus(QWidget* control,
                                                          const std::function<bool()>& pageIsIdle = {}) {
        return testsupport::focusWhenShown(control, pageIsIdle);
    }
};

// The service's list carries a copy of a reminder under the same id and two reminders without
// one: each shows once, a reminder saved by keys joins them, and leaving the page (twice) tears
// the rows down without harm.
TEST_F(RemindersKeys, RepeatedAndEmptyIdsShowEveryReminderAndTheSavedOneThroughLeavingThePage) {
    const QList<QByteArray> listed{reminder("r-1", "Lab report"), reminder("r-1", "Lab report"),
                                   reminder("", "Essay plan"), reminder("", "Past paper")};
    service().on("GET", remindersPath, ScriptedReply::json(200, remindersJson(listed)));
    auto view = showWorkspace();
    EXPECT_TRUE(showsTitles(*view, {"Lab report", "Lab report", "Essay plan", "Past paper"}))
        << shownTitles(*view).join(u',').toStdString();

    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        auto* title = view->findChild<QLineEdit*>(QStringLiteral("titleField"));
        ASSERT_NE(title, nullptr);
        ASSERT_TRUE(waitUntil([&] { return title->isVisible(); }));
        testsupport::settle();
        ASSERT_TRUE(focus(title));
        const QString typed = visit == 0 ? QStringLiteral("Read chapter four") : QStringLiteral("Quiz prep");
        testsupport::x11::typeText(typed);
        ASSERT_TRUE(waitUntil([&] { return title->text() == typed; }));
        auto* save = view->findChild<QPushButton*>(QStringLiteral("saveReminderButton"));
        ASSERT_TRUE(focus(save));
        // The saved reminder comes back in the reload beside a second copy of it, without an id.
        QList<QByteArray> after = listed;
        after << reminder("", typed.toLatin1().constData()) << reminder("", typed.toLatin1().constData());
        service().on("POST", remindersPath, ScriptedReply::json(201, "{}"));
        service().on("GET", remindersPath, ScriptedReply::json(200, remindersJson(after)));
        const size_t posts = count("POST", remindersPath);
        testsupport::x11::pressChord({testsupport::x11::keyReturn});
        ASSERT_TRUE(waitUntil([&] { return count("POST", remindersPath) == posts + 1; }));
        auto* page = view->findChild<NativeRemindersPage*>();
        ASSERT_TRUE(waitUntil([&] { return page->model().saved() && !page->model().saving(); }));
        EXPECT_TRUE(
            showsTitles(*view, {"Lab report", "Lab report", "Essay plan", "Past paper", typed, typed}))
            << shownTitles(*view).join(u',').toStdString();
        testsupport::settle();
        if (visit == 0) testsupport::saveScreenshot(*view, QStringLiteral("reminders-repeated-ids"));

        // Left and opened again: the page is made afresh from the first list.
        service().on("GET", remindersPath, ScriptedReply::json(200, remindersJson(listed)));
        navigation().setSelection(NativeWorkspaceTab::customization);
        ASSERT_TRUE(waitUntil([&] { return view->findChild<NativeRemindersPage*>() == nullptr; }));
        testsupport::settle();
        navigation().setSelection(NativeWorkspaceTab::reminders);
        EXPECT_TRUE(showsTitles(*view, {"Lab report", "Lab report", "Essay plan", "Past paper"}))
            << shownTitles(*view).join(u',').toStdString();
    }
    navigation().setSelection(NativeWorkspaceTab::customization);
    testsupport::settle();
    view.reset();
    testsupport::settle();
}

// The service reorders the list: the screen reader reads the cards in the new order on screen.
TEST_F(RemindersKeys, AReorderedListIsReadInTheOrderOnScreen) {
    ASSERT_TRUE(testsupport::atspi::available());
    const QByteArray lab = reminder("r-1", "Lab report");
    const QByteArray essay = reminder("r-2", "Essay plan");
    const QByteArray paper = reminder("r-3", "Past paper");
    service().on("GET", remindersPath, ScriptedReply::json(200, remindersJson({lab, essay, paper})));
    auto view = showWorkspace();
    ASSERT_TRUE(showsTitles(*view, {"Lab report", "Essay plan", "Past paper"}));
    auto* page = view->findChild<NativeRemindersPage*>();
    const QList<QList<QByteArray>> orders{{paper, lab, essay},
                                          {essay, paper, lab, reminder("r-1", "Lab report")}};
    for (const QList<QByteArray>& order : orders) {
        service().on("GET", remindersPath, ScriptedReply::json(200, remindersJson(order)));
        page->model().load();
        QStringList expected;
        for (const QByteArray& each : order)
            expected << QJsonDocument::fromJson(each).object()["title"].toString();
        ASSERT_TRUE(showsTitles(*view, expected)) << shownTitles(*view).join(u',').toStdString();
        testsupport::settle();
        const std::optional<QStringList> read =
            testsupport::atspi::readNames(view->findChild<QWidget*>(QStringLiteral("upcomingList")));
        ASSERT_TRUE(read.has_value());
        QStringList titlesRead;
        for (const QString& name : *read)
            if (expected.contains(name)) titlesRead << name;
        EXPECT_EQ(titlesRead, expected) << read->join(u',').toStdString();
    }
}

}  // namespace
