// Pictures of the school pages for a person to look at: run under Xvfb
// (ORVANTA_TEST_PLATFORM=xcb); they go to $ORVANTA_SCREENSHOT_DIR or ./screenshots.
#include "schoolpages/NativeInboxPage.h"
#include "schoolpages/NativeSchoolConnectionPage.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "FileDialogByKeys.h"
#include "ServiceTestSupport.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

namespace {

using testsupport::ScriptedReply;
using testsupport::waitUntil;

// An unset and an empty variable both count as not configured and give screenshots under the
// current directory. The variable's bytes are read in the local 8-bit encoding. mkpath makes
// missing parents and accepts a directory that already exists, so save() can call this for each
// picture.
QString folder() {
    const QByteArray configured = qgetenv("ORVANTA_SCREENSHOT_DIR");
    const QString path = configured.isEmpty() ? QDir::current().filePath(QStringLiteral("screenshots"))
                                              : QString::fromLocal8Bit(configured);
    QDir().mkpath(path);
    return path;
}

// Waits until the named part is on screen and laid out, then saves the widget.
void save(QWidget& widget, const QString& name, const QString& shownPart) {
    // The part is looked up again at each poll, because a page may build it only after its answer
    // has arrived. A null, hidden or zero-height part keeps the wait going. A time-out is recorded
    // with the part's name but does not stop the function, so a picture of what is there is still
    // written.
    EXPECT_TRUE(waitUntil([&] {
        auto* part = widget.findChild<QWidget*>(shownPart);
        return part && part->isVisible() && part->height() > 0;
    })) << shownPart.toStdString();
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(QDir(folder()).filePath(name + QStringLiteral(".png"))));
    testsupport::saveScreenshotsAtBothSizes(widget, name);
}

class SchoolScreenshots : public servicetest::ServiceTest {
protected:
    // Held by the fixture because the pages are given it and are local to the test bodies: they
    // are destroyed before it.
    NativeWorkspaceNavigation m_navigation;
};

TEST_F(SchoolScreenshots, Inbox) {
    const QByteArray body = R"({
      "state": {"connection": "connected", "hasConnectedBefore": true, "macOnline": true, "phonePaired": false,
                "source": "ManageBac", "lastSyncAt": "2026-12-14T08:42:10.512Z", "counts": {"assignments": 2}},
      "records": [],
      "inbox": [
        {"key": "overdue", "records": [
          {"id": "a1", "kind": "assignment", "title": "Biology IA: method section", "source": "ManageBac",
           "subject": "Biology HL", "detail": "Submit the method and the risk assessment as one document.",
           "dueAt": "2026-12-12T23:59:00Z", "updatedAt": "2026-12-13T10:00:00Z"}]},
        {"key": "today", "records": [
          {"id": "m1", "kind": "message", "title": "Field trip forms", "source": "ManageBac",
           "subject": "Geography SL", "status": "unread", "detail": "Please bring the signed form on Thursday.",
           "occurredAt": "2026-12-14T07:30:00Z", "updatedAt": "2026-12-14T07:30:00Z"},
          {"id": "d1", "kind": "deadline", "title": "Extended essay draft", "source": "ManageBac",
           "dueAt": "2026-12-14T17:00:00Z", "updatedAt": "2026-12-10T10:00:00Z"}]},
        {"key": "thisWeek", "records": [
          {"id": "g1", "kind": "grade", "title": "Paper 1 mock", "source": "ManageBac", "subject": "English A",
           "grade": "6", "teacher": "Mr Haddad", "updatedAt": "2026-12-11T10:00:00Z"}]}
      ]})";
    service().on("GET", QStringLiteral("/api/native/dispatch"), ScriptedReply::json(200, body));
    NativeInboxPage page([](const QString&) {}, m_navigation);
    page.resize(1100, 1000);
    page.show();
    save(page, QStringLiteral("inbox"), QStringLiteral("recordList"));
    auto rows = page.findChildren<QPushButton*>(QStringLiteral("recordRowButton"));
    // last() must not be called on an empty list, so an inbox without rows has to stop the test
    // here.
    ASSERT_FALSE(rows.isEmpty());
    rows.last()->click();
    save(page, QStringLiteral("inbox-detail"), QStringLiteral("recordDetail"));
}

TEST_F(SchoolScreenshots, SchoolConnectionInEachState) {
    // Joins two raw strings around the state word: the first ends just after an opening quote and
    // the second begins by closing it. answer(false) starts {"state": {"connection":
    // "disconnected", "macOnline": true, and all that follows is the same for both states.
    const auto answer = [](bool connected) {
        return QByteArray(R"({"state": {"connection": ")") + (connected ? "connected" : "disconnected") +
               R"(", "macOnline": true, "phonePaired": true, "macName": "Ada's laptop",
                 "source": "ManageBac", "lastSeenAt": "2026-12-14T08:40:00Z", "lastSyncAt": "2026-12-14T08:42:10Z",
                 "counts": {"assignment": 6, "message": 3, "grade": 2, "submission": 1, "deadline": 4}},
                 "records": []})";
    };
    // The discovery run never ends here, so the page stays "connecting".
    SchoolConnectionActions actions;
    // The callbacks return without opening anything or reporting back. disconnect still has to
    // return a task, hence a coroutine that finishes at once.
    actions.openDiscovery = [](auto) {};
    actions.openReconnect = [](auto) {};
    actions.openLearning = [] {};
    actions.disconnect = []() -> QCoro::Task<void> { co_return; };

    service().on("GET", QStringLiteral("/api/native/dispatch"), ScriptedReply::json(200, answer(false)));
    {
        // The inner scope destroys this page before the reply changes, so the connected picture
        // comes from a new page that never saw the disconnected answer.
        NativeSchoolConnectionPage page([](const QString&) {}, m_navigation, nullptr, actions);
        page.resize(1100, 1000);
        page.show();
        save(page, QStringLiteral("school-connection-not-connected"), QStringLiteral("actionCard"));
        page.model().runPrimaryAction();
        // save() would not be enough here: actionCard is already on screen from the picture
        // before, so its wait would pass at once. The button's changed text shows that the page
        // has taken up the action.
        EXPECT_TRUE(waitUntil([&] {
            auto* b = page.findChild<QPushButton*>(QStringLiteral("primaryActionButton"));
            return b && b->isVisible() && b->text() == QStringLiteral("Working…");
        }));
        save(page, QStringLiteral("school-connection-connecting"), QStringLiteral("actionCard"));
    }
    service().on("GET", QStringLiteral("/api/native/dispatch"), ScriptedReply::json(200, answer(true)));
    NativeSchoolConnectionPage page([](const QString&) {}, m_navigation, nullptr, actions);
    page.resize(1100, 1000);
    page.show();
    save(page, QStringLiteral("school-connection-connected"), QStringLiteral("actionCard"));
}

}  // namespace
