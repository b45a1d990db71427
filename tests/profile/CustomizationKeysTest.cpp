// Customization's choices made with the arrow keys through the X server, as a student makes
// them: the group chooses and keeps the focus, and the page can be left and opened again.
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
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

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

class CustomizationKeys : public PageTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    }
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
    smaller->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == smaller; }));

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
    }
    navigation().setSelection(NativeWorkspaceTab::reminders);
    testsupport::settle();
    view.reset();
    testsupport::settle();
    EXPECT_GT(deletions.deliveries(), 0);
    EXPECT_TRUE(deletions.deleted().isEmpty())
        << deletions.deleted().join(QStringLiteral("; ")).toStdString();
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
