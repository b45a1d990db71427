/*
 * Works the CAS project page by keyboard in a real X11 window and checks where the focus lands
 * after a create, a failed create and the ending of a project. Each test scripts the service's
 * replies, shows and activates the page, and then presses its controls one by one. Held replies
 * stop a request halfway, so the page can be examined while it waits. Steps wait for a visible
 * condition and let the page settle before the focus is read, because the page changes its
 * controls as replies arrive.
 */
#include "tools/NativeCASProjectPage.h"
#include "tools/NativeCASProjectPageModel.h"

#include "brand/BrandFocusRing.h"
#include "brand/BrandKeyboard.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "BusyFocus.h"
#include "FocusWhenShown.h"
#include "Screenshot.h"
#include "ServiceTest.h"
#include "X11TestDisplay.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace servicetest;
using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// Serves both the list (GET) and the create (POST); the scripted replies are told apart by method.
const char* projectsPath = "/api/cas/projects";

// Id and title are put in without JSON escaping, so they must not contain quotes or backslashes.
QByteArray projectJson(const QString& id, const QString& title) {
    return QStringLiteral(R"({"id": "%1", "title": "%2", "strands": ["service"], "stage": "action",
        "start_date": "2026-01-05"})")
        .arg(id, title)
        .toUtf8();
}

// Puts a comma before every project but the first; no projects give an empty array, which is a
// valid list.
QByteArray listJson(const QList<QByteArray>& projects) {
    QByteArray json = R"({"projects": [)";
    for (qsizetype i = 0; i < projects.size(); ++i) json += (i ? "," : "") + projects[i];
    return json + "]}";
}

// True only when the whole widget lies inside the visible part of the page's scroll area; one cut
// off at an edge does not count. A null or hidden widget gives false, so this can be polled while
// the page is still changing. The widget must be inside that scroll area, as mapTo needs an
// ancestor to map to.
bool inViewport(QWidget& page, QWidget* widget) {
    auto* scroll = page.findChild<QScrollArea*>();
    if (!scroll || !widget || !widget->isVisible()) return false;
    const QRect area(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
    return scroll->viewport()->rect().contains(area);
}

// Finds a project's card by its projectId property, since the cards share one object name. Null
// while the list does not show the project, which the tests use as a condition to wait on.
QWidget* card(QWidget& page, const QString& id) {
    for (QWidget* found : page.findChildren<QWidget*>(QStringLiteral("projectCard"))) {
        if (found->property("projectId").toString() == id) return found;
    }
    return nullptr;
}

// On a real X server with a window manager, where keyboard focus is real.
class CASProjectWindow : public ServiceTest {
protected:
    static void SetUpTestSuite() {
        // The tests pass winId() to X11 helpers as an X window, which only holds on the xcb
        // platform.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    }
    // The focus on `control` as the student's Tab puts it there, once they could press it: shown
    // in the active window, the page's pending work done (`pageIsIdle`, when given).
    [[nodiscard]] static ::testing::AssertionResult focus(QWidget* control,
                                                          const std::function<bool()>& pageIsIdle = {}) {
        return testsupport::focusWhenShown(control, pageIsIdle);
    }
    // Belongs to the fixture, so it outlives the pages that the test bodies build on it.
    NativeWorkspaceNavigation m_navigation;
};

// The list as the service gives it, before and after the create; where the new project lands.
struct CreateCase {
    const char* name;
    // Answers the request the page makes as it opens.
    QList<QByteArray> before;
    // Answers the reload that follows the create.
    QList<QByteArray> after;
    bool onOpener;  // the focus ends on "New project" below the list, else on the new project's card
};

TEST_F(CASProjectWindow, AfterCreateProjectTheFocusIsOnTheFormsOpenerAndTheNewProjectIsInView) {
    const QByteArray a = projectJson("p1", "Beach clean-up"), b = projectJson("p2", "Choir"),
                     c = projectJson("p3", "Coding club"), fresh = projectJson("new", "Reading buddies");
    // With the new project last, or alone, its card is next to the opener below the list, and both
    // can be in view. With it first, three other cards lie between them, so the focus goes to the
    // card instead.
    const std::vector<CreateCase> cases{
        {"added last", {a, b, c}, {a, b, c, fresh}, true},
        {"added first", {a, b, c}, {fresh, a, b, c}, false},
        {"the first project", {}, {fresh}, true},
    };
    for (const CreateCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Queued before the page exists, because the page asks for its list without being told to.
        service().enqueue("GET", projectsPath, ScriptedReply::json(200, listJson(row.before)));
        NativeCASProjectPage page(m_navigation);
        page.resize(820, 500);
        page.show();
        // Qt reports a focus widget only for the active window, so without this the focus checks
        // below would find null.
        ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
        ASSERT_TRUE(waitUntil([&] { return page.model().projects().has_value(); }));
        testsupport::settle();

        QPushButton* opener = page.findChild<QPushButton*>(QStringLiteral("newProjectButton"));
        // With an empty list the form is opened from the state's action button, which takes the
        // place of "New project".
        if (!opener) opener = page.findChild<QPushButton*>(QStringLiteral("stateActionButton"));
        ASSERT_NE(opener, nullptr);
        ASSERT_TRUE(focus(opener));
        QTest::keyClick(opener, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] {
            return page.findChild<QLineEdit*>(QStringLiteral("projectNameField")) &&
                   page.findChild<QLineEdit*>(QStringLiteral("projectNameField"))->isVisible();
        }));
        auto* name = page.findChild<QLineEdit*>(QStringLiteral("projectNameField"));
        ASSERT_TRUE(focus(name));
        QTest::keyClicks(name, QStringLiteral("Reading buddies"));
        auto* create = page.findChild<QPushButton*>(QStringLiteral("createProjectButton"));
        // The button is enabled some time after the name is typed; a Space sent earlier would do
        // nothing.
        ASSERT_TRUE(waitUntil([&] { return create->isEnabled(); }));

        // Two gates, so the test can stop once with the create unanswered and once with the create
        // done but the new list still to come.
        auto heldCreate = std::make_shared<ReplyGate>();
        auto heldList = std::make_shared<ReplyGate>();
        // The reply says nothing about the new project, so its card can only come from the
        // reloaded list.
        service().on("POST", projectsPath, ScriptedReply::json(201, "{}").heldBy(heldCreate));
        service().enqueue("GET", projectsPath,
                          ScriptedReply::json(200, listJson(row.after)).heldBy(heldList));
        ASSERT_TRUE(focus(create));
        QTest::keyClick(create, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return heldCreate->isWaiting(); }));
        heldCreate->release();
        // The form has closed and the list is on its way: the focus is already on the opener,
        // never on a control of another project.
        ASSERT_TRUE(waitUntil([&] { return heldList->isWaiting(); }));
        testsupport::settle();
        QWidget* meanwhile = QApplication::focusWidget();
        ASSERT_NE(meanwhile, nullptr);
        // Either opener will do at this point: in the row that began empty, the page has not yet
        // received a list with a project in it.
        EXPECT_TRUE(meanwhile->objectName() == QStringLiteral("newProjectButton") ||
                    meanwhile->objectName() == QStringLiteral("stateActionButton"))
            << meanwhile->objectName().toStdString();
        heldList->release();
        // Waits for both, since the end of saving alone would not show that the new card is there.
        ASSERT_TRUE(waitUntil([&] { return !page.model().isSaving() && card(page, "new"); }));
        testsupport::settle();

        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (row.onOpener) {
            // Holds for the row that began empty as well: its list now has a project, so "New
            // project" is expected rather than the state's button.
            EXPECT_EQ(focused, page.findChild<QPushButton*>(QStringLiteral("newProjectButton")));
        } else {
            // Any control inside the card is accepted, so the test does not depend on which one
            // takes the focus.
            EXPECT_TRUE(card(page, "new")->isAncestorOf(focused)) << focused->objectName().toStdString();
        }
        // The ring the student sees must be on the control that really has the focus.
        EXPECT_EQ(BrandFocusRing::target(), focused);
        // Both in view once the list is laid out.
        EXPECT_TRUE(
            waitUntil([&] { return inViewport(page, card(page, "new")) && inViewport(page, focused); }));
        // Names the picture after the row: "added last" gives cas-project-created-added-last.
        testsupport::saveScreenshot(
            page, QStringLiteral("cas-project-created-") +
                      QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('-')));
    }
}

TEST_F(CASProjectWindow, AFailedCreateShowsItsFailureInViewBesideCreateProjectWhichKeepsTheFocus) {
    service().on("GET", projectsPath,
                 ScriptedReply::json(200, listJson({projectJson("p1", "Beach clean-up"), projectJson("p2", "Choir"),
                                                    projectJson("p3", "Coding club")})));
    NativeCASProjectPage page(m_navigation);
    page.resize(820, 500);
    page.show();
    ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QPushButton*>(QStringLiteral("newProjectButton")); }));
    testsupport::settle();
    auto* opener = page.findChild<QPushButton*>(QStringLiteral("newProjectButton"));
    ASSERT_TRUE(focus(opener));
    QTest::keyClick(opener, Qt::Key_Space);
    QLineEdit* name = nullptr;
    // Looks the field up anew on each try, because the form is not there until the press has been
    // handled.
    ASSERT_TRUE(waitUntil([&] {
        name = page.findChild<QLineEdit*>(QStringLiteral("projectNameField"));
        return name && name->isVisible();
    }));
    ASSERT_TRUE(focus(name));
    QTest::keyClicks(name, QStringLiteral("Reading buddies"));
    auto* create = page.findChild<QPushButton*>(QStringLiteral("createProjectButton"));
    ASSERT_TRUE(waitUntil([&] { return create->isEnabled(); }));
    // Scripted as a failure with a message, so the form stays open and the page has an error to
    // show.
    service().on("POST", projectsPath, ScriptedReply::json(500, R"({"message": "Projects are read-only now."})"));
    ASSERT_TRUE(focus(create));
    QTest::keyClick(create, Qt::Key_Space);
    // The error alone is not enough: while saving still runs, the page may yet change its controls
    // and move the focus.
    ASSERT_TRUE(waitUntil([&] { return page.model().error().has_value() && !page.model().isSaving(); }));
    ASSERT_TRUE(waitUntil([&] { return !page.findChild<QWidget*>(QStringLiteral("focusMark")); }));
    testsupport::settle();

    // Searched by its text among visible labels only, so a hidden label with the same words cannot
    // pass for the failure.
    QLabel* title = nullptr;
    for (auto* label : page.findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == QStringLiteral("CAS project could not continue")) title = label;
    }
    ASSERT_NE(title, nullptr);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), QStringLiteral("createProjectButton"));
    EXPECT_EQ(BrandFocusRing::target(), focused);
    // Both where the student is looking, the failure's words and the button that failed.
    EXPECT_TRUE(waitUntil([&] { return inViewport(page, title) && inViewport(page, focused); }));
    // The form keeps what was typed, ready for another try.
    EXPECT_EQ(page.findChild<QLineEdit*>(QStringLiteral("projectNameField"))->text(),
              QStringLiteral("Reading buddies"));
    testsupport::saveScreenshot(page, QStringLiteral("cas-project-create-failed"));
}

TEST_F(CASProjectWindow, MarkEndedKeepsTheFocusOnItsProjectWhileItEnds) {
    // Holds the reply to the PATCH, which keeps the project in its ending state until the test has
    // looked at it.
    const auto ended = std::make_shared<ReplyGate>();
    service().enqueue("GET", projectsPath,
                      ScriptedReply::json(200, listJson({projectJson("p1", "Beach clean-up"), projectJson("p2", "Choir")})));
    service().on("PATCH", QStringLiteral("/api/cas/projects/p2"), ScriptedReply::json(200, "{}").heldBy(ended));
    // For the reload after the project has ended. It repeats the first list, since the test is
    // about the focus meanwhile and not about the ended project's looks.
    service().enqueue("GET", projectsPath,
                      ScriptedReply::json(200, listJson({projectJson("p1", "Beach clean-up"), projectJson("p2", "Choir")})));
    NativeCASProjectPage page(m_navigation);
    page.resize(820, 500);
    page.show();
    ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
    ASSERT_TRUE(waitUntil([&] { return card(page, QStringLiteral("p2")) != nullptr; }));
    testsupport::settle();
    // Searched inside the card of p2, because a search of the whole page could return the button
    // of p1.
    auto* end = card(page, QStringLiteral("p2"))->findChild<QPushButton*>(QStringLiteral("markEndedButton"));
    ASSERT_NE(end, nullptr);
    ASSERT_TRUE(focus(end));
    QTest::keyClick(end, Qt::Key_Space);
    QPushButton* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirm = page.findChild<QPushButton*>(QStringLiteral("confirmEndButton"));
        return confirm && confirm->isVisible();
    }));
    ASSERT_TRUE(focus(confirm));
    QTest::keyClick(confirm, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return ended->isWaiting(); }));

    // The sheet has gone; the focus is on the project's own button, which says it is ending.
    QPointer<QPushButton> ending;
    // Card and button are looked up again on each try: the page may have replaced the button
    // pressed earlier, so that pointer is not reused.
    ASSERT_TRUE(waitUntil([&] {
        QWidget* projectCard = card(page, QStringLiteral("p2"));
        ending = projectCard ? projectCard->findChild<QPushButton*>(QStringLiteral("markEndedButton")) : nullptr;
        return ending && ending->isVisible() && QApplication::focusWidget() == ending.data();
    })) << testsupport::focusName().toStdString();
    testsupport::settle();
    EXPECT_EQ(ending->text(), QStringLiteral("Ending…"));
    // Qt takes the focus away from a widget that is disabled, so the button has to show it is busy
    // while staying enabled.
    EXPECT_TRUE(BrandKeyboard::isBusy(ending));
    EXPECT_EQ(BrandFocusRing::target(), ending.data());
    testsupport::saveScreenshot(page, QStringLiteral("cas-project-ending"));
    // Presses meanwhile open no second confirmation.
    QTest::keyClick(ending, Qt::Key_Space);
    QTest::keyClick(ending, Qt::Key_Return);
    // Gives a second confirmation time to appear; checked right after the keys, its absence would
    // prove little.
    testsupport::settle();
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("confirmEndButton")), nullptr);
    // Lets the PATCH finish and waits for the ending state to clear, so the page is not destroyed
    // with the request still held.
    ended->release();
    ASSERT_TRUE(waitUntil([&] { return !page.model().endingID(); }));
}

}  // namespace
