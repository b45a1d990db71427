// One picture of the Today page per kind of day, for a person to look at: run under Xvfb
// (ORVANTA_TEST_PLATFORM=xcb); the pictures go to $ORVANTA_SCREENSHOT_DIR or ./screenshots.
#include "app/NativeStudentFeaturesView.h"
#include "workspace/NativeTodayPage.h"
#include "workspace/NativeTodayPageModel.h"

#include "WorkspaceFixture.h"

#include <QDir>
#include <QPushButton>
#include <QTest>

namespace {

using namespace workspacetest;

class TodayScreenshots : public WorkspaceTest {
protected:
    // The variable wins when it is set and not empty; otherwise the pictures go below the current
    // directory. mkpath also creates missing parents and accepts a folder that already exists.
    static QString folder() {
        const QByteArray configured = qgetenv("ORVANTA_SCREENSHOT_DIR");
        const QString path = configured.isEmpty() ? QDir::current().filePath(QStringLiteral("screenshots"))
                                                  : QString::fromLocal8Bit(configured);
        QDir().mkpath(path);
        return path;
    }
};

TEST_F(TodayScreenshots, EachKindOfDay) {
    // One row per picture. The name becomes part of the file name, so it must be unique: "mission"
    // is saved as today-mission.png.
    struct Shot {
        const char* name;
        std::function<void(QJsonObject&)> day;  // empty with `status`: an error answer
        // Read only when `day` is empty; a row with a day is answered with 200 whatever stands
        // here.
        int status = 200;
        // Runs after the day has loaded and before the picture is taken. Left empty, the page is
        // pictured as it opened.
        std::function<void(NativeTodayPage&)> then;
    };
    const auto kind = [](const char* value, bool withMission) {
        // Captures by value because the returned function outlives this call. Keeping the bare
        // pointer works since the callers pass string literals.
        return [value, withMission](QJsonObject& m) {
            // Comes first, and the mission is edited next, so that days without a mission can drop
            // both again at the end.
            setQueue(m, 2);
            // Texts a student would see, so the picture shows real wrapping and lengths.
            editMission(m, [](QJsonObject& mission) {
                setPath(mission, QStringLiteral("instructions"), QStringLiteral("summary"),
                        QStringLiteral(
                            "Write the method section of your biology lab report. Keep it to one page."));
                setPath(mission, QStringLiteral("instructions"), QStringLiteral("whereLabel"),
                        QStringLiteral("Google Docs \u00B7 Biology IA draft"));
                setPath(mission, QStringLiteral("instructions"), QStringLiteral("launchLabel"),
                        QStringLiteral("Open the draft"));
            });
            QJsonObject quickWin = m.value(QStringLiteral("quickWin")).toObject();
            quickWin.insert(QStringLiteral("title"), QStringLiteral("Review yesterday's maths notes"));
            quickWin.insert(QStringLiteral("action"), QStringLiteral("Skim the three worked examples once."));
            m.insert(QStringLiteral("quickWin"), quickWin);
            m.insert(QStringLiteral("kind"), QString::fromLatin1(value));
            // Both keys have to go: a queue left behind would still describe tasks on a day meant
            // to have none.
            if (!withMission) {
                m.remove(QStringLiteral("mission"));
                m.remove(QStringLiteral("missionQueue"));
            }
        };
    };
    const auto click = [](const char* name) {
        return [name](NativeTodayPage& page) {
            auto* button = page.findChild<QPushButton*>(QString::fromLatin1(name));
            // A fatal assertion leaves just this function, so a missing button marks the test as
            // failed while the loop still takes the picture.
            ASSERT_NE(button, nullptr) << name;
            QTest::mouseClick(button, Qt::LeftButton);
        };
    };
    const std::vector<Shot> shots = {
        {"mission", kind("mission", true), 200, {}},
        {"mission-steps", kind("mission", true), 200, click("seeMoreButton")},
        {"mission-not-right", kind("mission", true), 200, click("notRightButton")},
        {"day-secured-with-mission", kind("dayAlreadySecured", true), 200, {}},
        {"day-secured-clear", kind("dayAlreadySecured", false), 200, {}},
        {"streak-broken-with-mission", kind("streakBroken", true), 200, {}},
        {"streak-broken-without-mission", kind("streakBroken", false), 200, {}},
        {"recovery-used-without-mission", kind("recoveryUsed", false), 200, {}},
        {"mission-unavailable", kind("missionUnavailable", false), 200, {}},
        {"first-ever-use", kind("firstEverUse", false), 200, {}},
        {"quick-win-only", kind("rest", false), 200, {}},
        {"no-data-yet", kind("noDataYet", false), 200, {}},
        {"signed-out", kind("signedOut", false), 200, {}},
        {"error", {}, 503, {}},
        {"completed", kind("mission", true), 200,
         [this](NativeTodayPage& page) {
             // The answer must be in place before the click that posts the completion.
             service().on("POST", completePath, ScriptedReply::json(200, completionAnswer(true)));
             QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("logAsDoneButton")),
                               Qt::LeftButton);
             // Both conditions matter: the sheet must exist and the model must have finished its
             // work, or the picture could catch a state in between.
             ASSERT_TRUE(waitUntil([&] {
                 // The ceremony is a sheet over the whole window.
                 return page.window()->findChild<QWidget*>(QStringLiteral("completionCeremonyView")) &&
                        !page.model()->busy();
             }));
         }},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        if (shot.day) {
            // Each round puts its own standing answer in place before the view is built, because
            // building and showing it starts the load.
            service().on("GET", todayPath, ScriptedReply::json(200, todayAnswer(day(shot.day))));
        } else {
            service().on("GET", todayPath,
                         ScriptedReply::json(shot.status, R"({"message": "Orvanta is busy right now."})"));
        }
        // The navigation is shared by all rounds, so the tab is chosen anew each time; the view
        // builds its page from this selection.
        m_navigation.setSelection(NativeWorkspaceTab::today);
        m_navigation.setShowing(true);
        NativeStudentFeaturesView view(m_navigation, {});
        view.resize(1180, 980);
        view.show();
        // Gives null if the view built some other page, which the assertion below turns into a
        // clear failure.
        auto* page = qobject_cast<NativeTodayPage*>(view.page());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitUntil([&] {
            // Loading ends in either a day or an error. Accepting both lets the 503 row pass this
            // wait, and asking for one of them avoids stopping before the load has begun.
            return !page->model()->isLoading() && (page->model()->model() || page->model()->loadError());
        }));
        // Gives layout and repainting time to finish, and the same is done after the extra step
        // below.
        testsupport::settle();
        if (shot.then) {
            shot.then(*page);
            testsupport::settle();
        }
        const QString file =
            QDir(folder()).filePath(QStringLiteral("today-%1.png").arg(QString::fromLatin1(shot.name)));
        // Grabs the whole view instead of the page alone, so a sheet laid over the window is in
        // the picture. An unsaved file is reported without stopping the remaining rows.
        EXPECT_TRUE(view.grab().save(file)) << file.toStdString();
    }
}

}  // namespace
