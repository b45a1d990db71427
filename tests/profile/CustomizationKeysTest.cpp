// Customization's choices made with the arrow keys through the X server, as a student makes
// them: the group chooses and keeps the focus, and the page can be left and opened again.
#include "FocusWhenShown.h"
#include "ProfileTestSupport.h"

#include "app/NativeStudentFeaturesView.h"
#include "brand/BrandFocusRing.h"
#include "profile/NativeCustomizationPage.h"

#include "BusyFocus.h"
#include "DeletedInOwnEvent.h"
#include "Screenshot.h"
#include "X11TestDisplay.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace profiletest;

constexpr quint32 keyLeft = 0xff51;
constexpr quint32 keyRight = 0xff53;

const QString missionPath = QStringLiteral("/api/native/mission-preferences");
const QString workPath = QStringLiteral("/api/accessibility/preferences");

const QByteArray missionJson = R"({"preferences": {"availableTimeMinutes": 30, "challengeLevel": "balanced",
  "recommendationStyle": "balanced", "subjectConfidence": {}}, "subjects": ["biology"]})";

QByteArray workJson(const QString& taskSteps) {
    return QStringLiteral(R"({"preferences": {"version": 1, "taskSteps": "%1", "focus": "standard",
      "estimate": "estimate", "breaks": "off", "textSpacing": "standard", "motion": "system",
      "updatedAt": "2026-12-01T10:00:00Z"}})")
        .arg(taskSteps)
        .toUtf8();
}

class CustomizationKeys : public OnScreenPageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        service().on("GET", missionPath, ScriptedReply::json(200, missionJson));
        service().on("PUT", missionPath, ScriptedReply::json(200, "{}"));
        service().on("GET", workPath, ScriptedReply::json(200, workJson(QStringLiteral("smaller"))));
        service().on("GET", QStringLiteral("/api/native/reminders"),
                     ScriptedReply::json(200, R"({"reminders": [], "subjects": []})"));
        service().on("GET", QStringLiteral("/api/native/me"), ScriptedReply::json(200, accountJson));
    }

    // The workspace on `tab`, active on the X server.
    // The confidence rows that show, top to bottom.
    static QList<QWidget*> shownConfidenceRows(QWidget& view) {
        QList<QWidget*> shown;
        if (auto* block = view.findChild<QWidget*>(QStringLiteral("confidenceBlock"))) {
            for (auto* row : block->findChildren<QWidget*>(QStringLiteral("preferenceSelector")))
                if (row->isVisible()) shown << row;
        }
        std::sort(shown.begin(), shown.end(), [&](QWidget* one, QWidget* other) {
            return one->mapTo(&view, QPoint()).y() < other->mapTo(&view, QPoint()).y();
        });
        return shown;
    }

    std::unique_ptr<NativeStudentFeaturesView> showWorkspace(NativeWorkspaceTab tab,
                                                             QSize size = QSize(820, 560)) {
        navigation().setSelection(tab);
        navigation().setShowing(true);
        auto view =
            std::make_unique<NativeStudentFeaturesView>(navigation(), NativeStudentFeaturesCallbacks{});
        view->resize(size);
        view->show();
        EXPECT_TRUE(testsupport::x11::activateWindowAndWait(quint32(view->winId())));
        return view;
    }
    // The option of the group titled `title` that sends `value`, once it shows.
    static QAbstractButton* option(QWidget& root, const QString& title, const QString& value) {
        QAbstractButton* found = nullptr;
        (void)waitUntil([&] {
            for (auto* group : root.findChildren<QWidget*>(QStringLiteral("preferenceSelector"))) {
                if (group->accessibleName() != title || !group->isVisible()) continue;
                for (auto* button : group->findChildren<QAbstractButton*>(QStringLiteral("optionButton"))) {
                    if (button->property("value").toString() == value) found = button;
                }
            }
            return found != nullptr;
        });
        return found;
    }
    // An arrow key through the X server to the control with the focus; it has arrived once the
    // focus or a choice moved, which `arrived` tells.
    static void arrow(quint32 key, const std::function<bool()>& arrived) {
        testsupport::x11::pressChord({key});
        ASSERT_TRUE(waitUntil(arrived)) << testsupport::focusName().toStdString();
    }
    static QObject* accessibleFocus(QWidget& window) {
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
        QAccessibleInterface* focused = root ? root->focusChild() : nullptr;
        return focused ? focused->object() : nullptr;
    }
};

// A choice made with an arrow, the page left, opened again and left again: no control of ours
// goes away while Qt is still inside its event, and the page that comes back shows the choice.
TEST_F(CustomizationKeys, AnArrowChoiceThenLeavingAndComingBackDeletesNoControlInsideItsOwnEvent) {
    testsupport::DeletedInOwnEvent deletions;
    auto view = showWorkspace(NativeWorkspaceTab::customization);
    QPointer<QAbstractButton> smaller = option(*view, QStringLiteral("Task size"), QStringLiteral("smaller"));
    ASSERT_TRUE(smaller);
    ASSERT_TRUE(smaller->isChecked());
    testsupport::settle();
    ASSERT_TRUE(testsupport::focusWhenShown(smaller));

    service().on("PATCH", workPath, ScriptedReply::json(200, workJson(QStringLiteral("standard"))));
    ASSERT_NO_FATAL_FAILURE(arrow(keyLeft, [&] { return count("PATCH", workPath) == 1; }));
    service().on("GET", workPath, ScriptedReply::json(200, workJson(QStringLiteral("standard"))));
    auto* page = view->findChild<NativeCustomizationPage*>();
    ASSERT_TRUE(waitUntil([&] { return !page->model().isSaving(); }));
    testsupport::settle();

    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        navigation().setSelection(NativeWorkspaceTab::reminders);
        ASSERT_TRUE(waitUntil([&] { return view->findChild<NativeCustomizationPage*>() == nullptr; }));
        testsupport::settle();
        navigation().setSelection(NativeWorkspaceTab::customization);
        QAbstractButton* standard = option(*view, QStringLiteral("Task size"), QStringLiteral("standard"));
        ASSERT_NE(standard, nullptr);
        EXPECT_TRUE(standard->isChecked());
        EXPECT_FALSE(option(*view, QStringLiteral("Task size"), QStringLiteral("smaller"))->isChecked());
        testsupport::settle();
        if (visit == 0) testsupport::saveScreenshot(*view, QStringLiteral("customization-back-820"));
    }
    navigation().setSelection(NativeWorkspaceTab::reminders);
    testsupport::settle();
    view.reset();
    testsupport::settle();
    EXPECT_GT(deletions.deliveries(), 0);
    EXPECT_TRUE(deletions.deleted().isEmpty())
        << deletions.deleted().join(QStringLiteral("; ")).toStdString();
}

// A group as the student meets it: the option checked now and the one an arrow chooses.
struct GroupCase {
    const char* title;
    quint32 key;
    const char* from;
    const char* to;
    QByteArray method;
    QString path;
    const char* sent;  // what the saved body carries
};

// An arrow chooses the next option and the focus stays on it, while the choice saves and after.
TEST_F(CustomizationKeys, AnArrowChoosesTheNextOptionAndTheFocusStaysOnItWhileItSavesAndAfter) {
    service().on("GET", workPath, ScriptedReply::json(200, workJson(QStringLiteral("standard"))));
    service().on("PATCH", workPath, ScriptedReply::json(200, workJson(QStringLiteral("smaller"))));
    const std::vector<GroupCase> table{
        {"Time available", keyRight, "30", "45", "PUT", missionPath, R"("availableTimeMinutes":45)"},
        {"Challenge level", keyRight, "balanced", "challenge", "PUT", missionPath,
         R"("challengeLevel":"challenge")"},
        {"Recommendation style", keyLeft, "balanced", "quick", "PUT", missionPath,
         R"("recommendationStyle":"quick")"},
        {"Task size", keyRight, "standard", "smaller", "PATCH", workPath, R"({"taskSteps":"smaller"})"},
    };
    auto view = showWorkspace(NativeWorkspaceTab::customization, QSize(1366, 768));
    auto* page = view->findChild<NativeCustomizationPage*>();
    for (const GroupCase& row : table) {
        SCOPED_TRACE(row.title);
        const QString title = QString::fromLatin1(row.title);
        QPointer<QAbstractButton> from = option(*view, title, QString::fromLatin1(row.from));
        QPointer<QAbstractButton> to = option(*view, title, QString::fromLatin1(row.to));
        ASSERT_TRUE(from && to);
        ASSERT_TRUE(from->isChecked());
        testsupport::settle();
        ASSERT_TRUE(testsupport::focusWhenShown(from));
        const auto held = gate();
        service().enqueue(
            row.method, row.path,
            ScriptedReply::json(200, row.method == "PATCH" ? workJson(QStringLiteral("smaller")) : "{}")
                .heldBy(held));
        const size_t before = count(row.method, row.path);
        ASSERT_NO_FATAL_FAILURE(arrow(row.key, [&] { return held->isWaiting(); }));
        testsupport::settle();
        // Saving: the new option is chosen and has the focus, for the toolkit and the bus alike.
        ASSERT_TRUE(from && to);
        EXPECT_TRUE(page->model().isSaving());
        EXPECT_TRUE(to->isChecked());
        EXPECT_FALSE(from->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), to.data()) << testsupport::focusName().toStdString();
        EXPECT_EQ(accessibleFocus(*view), to.data());
        EXPECT_EQ(count(row.method, row.path), before + 1);
        EXPECT_TRUE(service().requests(row.method, row.path).back().body.contains(row.sent))
            << service().requests(row.method, row.path).back().body.toStdString();
        // A click on the old option meanwhile is dropped, and the group keeps showing the choice.
        QTest::mouseClick(from, Qt::LeftButton);
        testsupport::settle();
        EXPECT_TRUE(to->isChecked());
        EXPECT_FALSE(from->isChecked());
        EXPECT_EQ(count(row.method, row.path), before + 1);
        to->setFocus(Qt::TabFocusReason);
        if (title == QLatin1String("Task size"))
            testsupport::saveScreenshot(*view, QStringLiteral("customization-saving-1366"));
        held->release();
        ASSERT_TRUE(waitUntil([&] { return !page->model().isSaving(); }));
        testsupport::settle();
        ASSERT_TRUE(from && to);
        EXPECT_TRUE(to->isChecked());
        EXPECT_FALSE(from->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), to.data()) << testsupport::focusName().toStdString();
        EXPECT_EQ(BrandFocusRing::target(), to.data());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(to.data());
        ASSERT_NE(face, nullptr);
        EXPECT_TRUE(face->state().checked);
        EXPECT_EQ(face->role(), QAccessible::RadioButton);
    }
}

// A subject chosen with Space and a choice whose save fails change the page in place: the chip,
// the confidence rows already there and the option keep their widgets and the focus.
TEST_F(CustomizationKeys, AChipAndAFailedSaveChangeThePageInPlace) {
    auto view = showWorkspace(NativeWorkspaceTab::customization, QSize(1366, 768));
    auto* page = view->findChild<NativeCustomizationPage*>();
    QPointer<QAbstractButton> physics;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* chip : view->findChildren<QAbstractButton*>(QStringLiteral("subjectChip")))
            if (chip->property("subjectId").toString() == QLatin1String("physics") && chip->isVisible())
                physics = chip;
        return physics != nullptr;
    }));
    testsupport::settle();
    QList<QPointer<QWidget>> groups;
    for (auto* group : view->findChildren<QWidget*>(QStringLiteral("preferenceSelector")))
        if (group->isVisible()) groups << group;
    ASSERT_TRUE(testsupport::focusWhenShown(physics));
    testsupport::x11::pressChord({0x20});
    ASSERT_TRUE(waitUntil([&] {
        const auto& subjects = page->model().subjects();
        return std::find(subjects.begin(), subjects.end(), QStringLiteral("physics")) != subjects.end();
    }));
    testsupport::settle();
    ASSERT_TRUE(physics) << "the chip was rebuilt";
    EXPECT_TRUE(physics->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), physics.data()) << testsupport::focusName().toStdString();
    int shown = 0;
    for (auto* group : view->findChildren<QWidget*>(QStringLiteral("preferenceSelector")))
        shown += group->isVisible();
    EXPECT_EQ(shown, groups.size() + 1);  // Physics' confidence row came

    // The save fails: its text shows under the group, the panels stay, and the option keeps the focus.
    service().enqueue("PUT", missionPath,
                      ScriptedReply::json(500, R"({"message": "Preferences are resting."})"));
    QPointer<QAbstractButton> from = option(*view, QStringLiteral("Time available"), QStringLiteral("30"));
    QPointer<QAbstractButton> to = option(*view, QStringLiteral("Time available"), QStringLiteral("45"));
    ASSERT_TRUE(testsupport::focusWhenShown(from));
    ASSERT_NO_FATAL_FAILURE(arrow(keyRight, [&] { return page->model().writeFailure().has_value(); }));
    testsupport::settle();
    ASSERT_TRUE(from && to);
    for (const QPointer<QWidget>& group : groups) EXPECT_TRUE(group && group->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), to.data()) << testsupport::focusName().toStdString();
    EXPECT_TRUE(from->isChecked());  // the choice went back with the failure
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("failureBox")), nullptr) << "no page-load failure";
    auto* failure = to->parentWidget()->findChild<QWidget*>(QStringLiteral("selectorFailureLabel"));
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisible());
    testsupport::saveScreenshot(*view, QStringLiteral("customization-failed-save-1366"));
    view->resize(820, 560);
    testsupport::settle();
    testsupport::saveScreenshot(*view, QStringLiteral("customization-failed-save-820"));
}

// The saved subjects name one subject twice and an empty subject twice: a confidence row shows
// for each entry of the subject and none for the empty ones, and chips pressed with Space change
// the rows in step, through leaving the page.
TEST_F(CustomizationKeys, RepeatedAndEmptySubjectsKeepARowPerEntryAsChipsArePressed) {
    service().on("GET", missionPath, ScriptedReply::json(200, R"({"preferences": {"availableTimeMinutes": 30,
      "challengeLevel": "balanced", "recommendationStyle": "balanced", "subjectConfidence": {}},
      "subjects": ["chemistry", "", "chemistry", ""]})"));
    auto view = showWorkspace(NativeWorkspaceTab::customization, QSize(1366, 768));
    auto* page = view->findChild<NativeCustomizationPage*>();
    // The confidence rows' titles, top to bottom.
    const auto rows = [&] {
        QStringList titles;
        for (QWidget* row : shownConfidenceRows(*view)) titles << row->accessibleName();
        return titles;
    };
    const auto chip = [&](const QString& id) {
        QAbstractButton* found = nullptr;
        for (auto* each : view->findChildren<QAbstractButton*>(QStringLiteral("subjectChip")))
            if (each->property("subjectId").toString() == id && each->isVisible()) found = each;
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; })) << rows().join(u',').toStdString();
    EXPECT_EQ(rows(), (QStringList{"Chemistry", "Chemistry"}));
    testsupport::settle();

    struct Press {
        const char* subject;
        QStringList rows;  // the confidence rows after the press
    };
    const std::vector<Press> presses{
        {"chemistry", {}},
        {"physics", {"Physics"}},
        {"chemistry", {"Physics", "Chemistry"}},
        {"physics", {"Chemistry"}},
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.subject);
        QPointer<QAbstractButton> pressed = chip(QString::fromLatin1(press.subject));
        ASSERT_TRUE(pressed);
        ASSERT_TRUE(testsupport::focusWhenShown(pressed));
        const size_t before = page->model().subjects().size();
        testsupport::x11::pressChord({0x20});
        ASSERT_TRUE(waitUntil([&] { return page->model().subjects().size() != before; }));
        testsupport::settle();
        EXPECT_EQ(rows(), press.rows);
        EXPECT_EQ(qsizetype(page->model().subjects().size()), press.rows.size());
        EXPECT_EQ(QApplication::focusWidget(), pressed.data()) << testsupport::focusName().toStdString();
    }
    testsupport::saveScreenshot(*view, QStringLiteral("customization-repeated-subjects-1366"));
    navigation().setSelection(NativeWorkspaceTab::reminders);
    ASSERT_TRUE(waitUntil([&] { return view->findChild<NativeCustomizationPage*>() == nullptr; }));
    testsupport::settle();
    view.reset();
    testsupport::settle();
}

// The service names a subject twice and sends two empty ids: the empty ones show no confidence
// row, nothing that reads "Okay: " alone; the repeated one keeps a row per entry. A chip and "Save
// subjects" pressed with Space send each chosen subject once, in order, and no empty one.
TEST_F(CustomizationKeys, SaveSubjectsSendsARepeatedSubjectOnceAndAnEmptyOneNever) {
    const QString subjectsPath = QStringLiteral("/api/native/subjects");
    service().on("GET", missionPath, ScriptedReply::json(200, R"({"preferences": {"availableTimeMinutes": 30,
      "challengeLevel": "balanced", "recommendationStyle": "balanced", "subjectConfidence": {}},
      "subjects": ["chemistry", "", "chemistry", "biology", ""]})"));
    service().on("PUT", subjectsPath,
                 ScriptedReply::json(200, R"({"subjects": ["chemistry", "biology", "physics"]})"));
    auto view = showWorkspace(NativeWorkspaceTab::customization, QSize(1366, 768));
    auto* page = view->findChild<NativeCustomizationPage*>();
    ASSERT_NE(page, nullptr);
    // The confidence rows as a screen reader names them, top to bottom, and their options' names.
    const auto shownRows = [&] { return shownConfidenceRows(*view); };
    const auto rows = [&] {
        QStringList titles;
        for (QWidget* row : shownRows()) titles << row->accessibleName();
        return titles;
    };
    const auto optionNames = [&] {
        QStringList names;
        for (QWidget* row : shownRows()) {
            for (auto* option : row->findChildren<QAbstractButton*>(QStringLiteral("optionButton")))
                names << option->accessibleName();
        }
        return names;
    };
    // The controls as they show now: a chip pressed lays the page out again.
    const auto save = [&] { return view->findChild<QPushButton*>(QStringLiteral("saveSubjectsButton")); };
    const auto physics = [&]() -> QAbstractButton* {
        for (auto* chip : view->findChildren<QAbstractButton*>(QStringLiteral("subjectChip")))
            if (chip->property("subjectId").toString() == QLatin1String("physics") && chip->isVisible())
                return chip;
        return nullptr;
    };
    // Space on a control once no save runs.
    const auto pressSpace = [&](const std::function<QWidget*()>& find, const char* what) {
        return testsupport::x11::pressSpaceWhenShown(find, [&] { return !page->model().isSaving(); }) << what;
    };
    ASSERT_TRUE(waitUntil([&] { return !page->model().isLoading() && !rows().isEmpty(); }));
    testsupport::settle();
    EXPECT_EQ(rows(), (QStringList{"Chemistry", "Chemistry", "Biology"}));
    EXPECT_FALSE(optionNames().contains(QStringLiteral("Okay: "))) << optionNames().join(u',').toStdString();
    ASSERT_NE(save(), nullptr);
    EXPECT_FALSE(save()->isEnabled()) << "nothing was changed yet";

    ASSERT_TRUE(pressSpace(physics, "the Physics chip"));
    ASSERT_TRUE(
        waitUntil([&] { return physics() && physics()->isChecked() && save() && save()->isEnabled(); }));
    EXPECT_EQ(rows(), (QStringList{"Chemistry", "Chemistry", "Biology", "Physics"}));

    ASSERT_TRUE(pressSpace(save, "Save subjects"));
    ASSERT_TRUE(waitUntil([&] { return count("PUT", subjectsPath) == 1 && !page->model().isSaving(); }));
    testsupport::settle();
    const QJsonObject sent = jsonObject(service().requests("PUT", subjectsPath).back().body);
    EXPECT_EQ(sent.keys(), QStringList{QStringLiteral("subjects")});
    EXPECT_EQ(QJsonDocument(sent.value(QStringLiteral("subjects")).toArray()).toJson(QJsonDocument::Compact),
              QByteArray(R"(["chemistry","biology","physics"])"));
    // The service's list shows, and there is nothing left to save.
    EXPECT_EQ(rows(), (QStringList{"Chemistry", "Biology", "Physics"}));
    EXPECT_EQ(page->model().status(), std::optional<QString>(QStringLiteral("Subjects saved.")));
    ASSERT_NE(save(), nullptr);
    EXPECT_FALSE(save()->isEnabled());
    EXPECT_EQ(count("PUT", subjectsPath), 1u);
}

// Made smaller, the window reflows the subject chips into fewer columns: nothing runs past the
// page's right edge.
TEST_F(CustomizationKeys, AWindowMadeSmallerReflowsTheChipsWithinThePage) {
    auto view = showWorkspace(NativeWorkspaceTab::customization, QSize(1366, 768));
    ASSERT_NE(option(*view, QStringLiteral("Task size"), QStringLiteral("smaller")), nullptr);
    testsupport::settle();
    view->resize(820, 560);
    const auto chipsFit = [&] {
        auto* panel = view->findChild<QWidget*>(QStringLiteral("subjectsPanel"));
        if (!panel || !panel->isVisible()) return false;
        if (panel->mapTo(view.get(), QPoint(panel->width(), 0)).x() > view->width()) return false;
        for (auto* chip : panel->findChildren<QWidget*>(QStringLiteral("subjectChip"))) {
            if (chip->isVisible() && chip->mapTo(panel, QPoint(chip->width(), 0)).x() > panel->width())
                return false;
        }
        return true;
    };
    EXPECT_TRUE(waitUntil(chipsFit));
    testsupport::settle();
    testsupport::saveScreenshot(*view, QStringLiteral("customization-resized-820"));
}

}  // namespace

namespace {

// Deletes itself from inside the event it is handed, as a rebuilt row's button would.
class SelfDeleting : public QWidget {
public:
    static constexpr QEvent::Type goAway = QEvent::Type(QEvent::User + 7);

protected:
    bool event(QEvent* event) override {
        if (event->type() != goAway) return QWidget::event(event);
        delete this;
        return true;
    }
};

TEST(DeletedInOwnEvent, RecordsAWidgetDeletedInsideItsOwnEventAndNotOneDeletedLater) {
    testsupport::DeletedInOwnEvent deletions;
    auto* later = new QWidget;
    later->setObjectName(QStringLiteral("later"));
    later->deleteLater();
    auto* rude = new SelfDeleting;
    rude->setObjectName(QStringLiteral("rude"));
    QEvent event(SelfDeleting::goAway);
    QCoreApplication::sendEvent(rude, &event);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(deletions.deleted(),
              QStringList{QStringLiteral("QWidget 'rude' in event %1").arg(int(SelfDeleting::goAway))});
}

}  // namespace
