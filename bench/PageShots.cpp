// Pictures of three workspace pages (Today, Your week, Inbox) for comparing two builds pixel by
// pixel: a change that should not alter what a student sees must leave them identical.
// Each page is drawn at 1100×760 on a real X server with a window manager, filled from the
// tests' stand-in service over https on loopback with fixed answers, at a fixed instant in a
// fixed zone and locale, in a fresh home; it is saved once it has loaded and two frames in a
// row come out the same.
//   xvfb-run -a -s "-screen 0 1920x1080x24" page_shots <folder>     writes today.png, your-week.png,
//   inbox.png page_shots --compare <folder> <folder>                          exit 0 when every pair is
//   identical
#include "BenchClock.h"
#include "app/NativeStudentFeaturesView.h"
#include "appcore/AppIdentity.h"
#include "appcore/KeyStore.h"
#include "brand/BrandTheme.h"
#include "common/Clock.h"
#include "platform/Services.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "FakeOrvantaService.h"
#include "FakeSecretStore.h"
#include "Wait.h"
#include "X11TestDisplay.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

using testsupport::ScriptedReply;

// Size in Qt's logical units. takeShots asks for a screen of at least 1280×900, which leaves 180
// by 140 around it for the window manager's frame and a resting place for the pointer.
const QSize windowSize(1100, 760);
// Wednesday of the week the answers describe, mid-morning in the zone below.
const QDateTime fixedNow = QDateTime(QDate(2026, 12, 16), QTime(9, 30), QTimeZone::utc());
// The sign in Etc names runs the POSIX way: GMT-1 is one hour ahead of UTC, so fixedNow, 09:30
// UTC, reads 10:30 here. The zone has no summer time. It goes both into TZ and into common::Clock,
// and the two must agree.
const QByteArray zone = "Etc/GMT-1";

const QByteArray accountAnswer =
    R"({"user": {"id": "u-1", "email": "mai.linh@school.org", "username": "mai"}})";

// The parts have to agree when edited: the three steps take 5 + 15 + 5 minutes, the mission's 25;
// s1 is done, so currentStepIndex 1, counted from zero, is s2; and task-1 appears again in
// missionQueue with the same title.
const QByteArray todayAnswer = R"({"today": {"kind": "mission", "reason": "Your lab report is due on Friday.",
  "mission": {"missionDecisionId": "md-1", "taskId": "task-1", "subject": "biology", "subjectLabel": "Biology",
    "title": "Lab report: enzyme activity and temperature", "action": "Write the method section",
    "estMinutes": 25, "whyThis": "Due on Friday, and the method is what Ms Okafor marks first.", "workType": "essay",
    "criterionTarget": {"criterion": "B", "before": "4", "after": "6"},
    "instructions": {"summary": "Write the method section of your biology lab report. Keep it to one page.",
      "whereLabel": "Google Docs · Biology IA draft", "steps": ["List the apparatus", "Describe the procedure",
      "Name the controlled variables"], "launchLabel": "Open the draft"},
    "launch": {"kind": "web", "path": "/work/task-1", "title": "Biology IA draft"},
    "completion": {"state": "open", "manualAllowed": true, "verified": false, "awaitingSchoolSubmission": false},
    "execution": {"taskId": "task-1", "baseEstMinutes": 30, "estimateIsGuide": true, "presentation": "steps",
      "steps": [{"id": "s1", "action": "List the apparatus", "estMinutes": 5, "order": 1},
                {"id": "s2", "action": "Describe the procedure", "estMinutes": 15, "order": 2},
                {"id": "s3", "action": "Name the controlled variables", "estMinutes": 5, "order": 3}],
      "currentStepIndex": 1, "completedStepIds": ["s1"], "breakSuggestionAfterStepIds": [],
      "textSpacing": "normal", "reduceMotion": false, "adaptationReasons": []}},
  "quickWin": {"taskId": "q1", "subjectLabel": "Maths", "title": "Review yesterday's maths notes",
    "action": "Skim the three worked examples once.", "estMinutes": 5},
  "dayState": {"streak": 3, "momentum": {"completed": 4, "ofLast": 7}, "weeklySprint": {"completed": 2, "target": 5},
               "secured": false, "protected": true},
  "tools": [{"id": "t1", "label": "Study", "href": "/study"}],
  "missionQueue": [
    {"taskId": "task-1", "subject": "biology", "subjectLabel": "Biology", "title": "Lab report: enzyme activity and temperature",
     "action": "Write the method section", "estMinutes": 25, "whyThis": "Due on Friday"},
    {"taskId": "task-2", "subject": "history", "subjectLabel": "History", "title": "Essay on the Cold War",
     "action": "Plan the essay", "estMinutes": 20, "whyThis": "Next up"}]}})";

// The totals are written by hand and must follow the goals: g1 and g4 are done, so done is 2 of 5
// and pct 40. g3 and g4 fall on the day of fixedNow, g2 is still open from the day before.
const QByteArray weekAnswer = R"({"week": {"weekStart": "2026-12-14", "weekEnd": "2026-12-20", "total": 5,
  "done": 2, "pct": 40, "goals": [
   {"id": "g1", "title": "Finish the enzyme data table", "subject": "biology", "date": "2026-12-14", "done": true, "source": "plan"},
   {"id": "g2", "title": "Read chapter 4 of the set novel", "subject": "english_a_language_and_literature", "date": "2026-12-15", "done": false, "source": "user"},
   {"id": "g3", "title": "Write the method section", "subject": "biology", "date": "2026-12-16", "done": false, "source": "plan"},
   {"id": "g4", "title": "Past paper 2, questions 1 to 4", "subject": "math_aa", "date": "2026-12-16", "done": true, "source": "user"},
   {"id": "g5", "title": "Plan the Cold War essay", "subject": "history", "date": "2026-12-18", "done": false, "source": "user"}]},
  "subjects": ["biology", "english_a_language_and_literature", "history", "math_aa"]})";

// The counts match the records below: two assignments, a message, a grade and a deadline make the
// five. The last sync lies 90 minutes before fixedNow, so texts that depend on the age of a date
// stay the same from run to run.
const QByteArray inboxAnswer = R"({"state": {"connection": "connected", "source": "ManageBac",
  "macOnline": true, "phonePaired": false, "lastSyncAt": "2026-12-16T08:00:00Z",
  "counts": {"assignment": 2, "message": 1, "grade": 1, "submission": 0, "deadline": 1}},
  "records": [
   {"id": "a1", "kind": "assignment", "source": "portal", "updatedAt": "2026-12-14T10:00:00Z",
    "title": "Lab report: enzyme activity and temperature", "subject": "Biology HL",
    "detail": "Hand in the method and the raw data table with uncertainties before the Friday lesson.",
    "status": "open", "dueAt": "2026-12-18T17:00:00Z"},
   {"id": "a2", "kind": "assignment", "source": "portal", "updatedAt": "2026-12-13T09:00:00Z",
    "title": "Commentary on an unseen poem", "subject": "English A SL", "status": "open",
    "dueAt": "2026-12-21T08:00:00Z"},
   {"id": "m1", "kind": "message", "source": "portal", "updatedAt": "2026-12-15T16:20:00Z", "status": "unread",
    "title": "Bring your lab book tomorrow", "detail": "We start the enzyme practical in room B12."},
   {"id": "gr1", "kind": "grade", "source": "portal", "updatedAt": "2026-12-12T12:00:00Z",
    "title": "Maths test: sequences and series", "subject": "Mathematics AA HL", "grade": "6/7", "status": "read"},
   {"id": "d1", "kind": "deadline", "source": "portal", "updatedAt": "2026-12-10T08:00:00Z",
    "title": "Extended essay first draft", "status": "open", "dueAt": "2027-01-15T17:00:00Z"}]})";

// One picture: the tab to open, the object name that tells its data has arrived, and the file name
// under which takeShots writes it and compareShots looks for it in both folders.
struct Shot {
    const char* file;
    NativeWorkspaceTab tab;
    const char* ready;  // a widget that shows once the page has its data
};

// Both modes walk this table. A new row also needs its requests in `answers`, or takeShots counts
// a failure for them, and folders written before it was added will be reported as missing that
// picture.
const Shot shots[] = {
    {"today.png", NativeWorkspaceTab::today, "missionCard"},
    {"your-week.png", NativeWorkspaceTab::week, "heroPanel"},
    {"inbox.png", NativeWorkspaceTab::toolsInbox, "recordRowButton"},
};

// Every request the three pages make, with its fixed answer.
const std::pair<const char*, const QByteArray*> answers[] = {
    {"/api/native/me", &accountAnswer},
    {"/api/native/bootstrap/today", &todayAnswer},
    {"/api/native/week", &weekAnswer},
    {"/api/native/dispatch", &inboxAnswer},
};

// A page still fetching shows a spinner or skeleton rows.
bool stillLoading(const QWidget* root) {
    // The search goes through the whole tree below root, and isVisible() is false under a hidden
    // parent, so a spinner on a page not shown does not hold things up. Classes are matched by
    // name as text: after a rename the compiler stays silent and a page still loading would pass
    // as loaded.
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        if (widget->inherits("BrandSpinner") || widget->inherits("DashboardLoadingRows") ||
            widget->objectName() == QLatin1String("loadingPanel"))
            return true;
    }
    return false;
}

// Pending events run first so that finished replies and layout changes reach the picture. One
// pixel format for every frame matters because QImage's == treats images of different formats as
// unequal.
QImage frame(QWidget* view) {
    QApplication::processEvents();
    return view->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The page once loaded and drawn the same three times over 300 ms; null when it never settles.
QImage settledPicture(QWidget* view, const char* ready) {
    // The ready widget alone is not enough, as another part of the page may still be fetching; nor
    // is the absence of spinners, which also holds before the page has built anything.
    const bool loaded = testsupport::waitUntil([&] {
        auto* found = view->findChild<QWidget*>(QString::fromLatin1(ready));
        return found && found->isVisible() && !stillLoading(view);
    });
    if (!loaded) return {};
    QImage last = frame(view);
    int same = 0;
    // The condition does work of its own: each call lets the event loop run for 100 ms, grabs a
    // frame and moves `last` on. A plain sleep would freeze animations and replies, and any page
    // would look settled.
    const bool settled = testsupport::waitUntil(
        [&] {
            QTest::qWait(100);
            const QImage next = frame(view);
            // Counts equal neighbours in a row. Frames A, B, B, B give 0, 1, 2 and end the wait;
            // one changed pixel puts it back to 0.
            same = next == last ? same + 1 : 0;
            last = next;
            return same >= 2;
        },
        20000);
    // After success `last` is the newest of the equal frames. A page that keeps moving for 20
    // seconds yields a null image, which the caller counts as a failure.
    return settled ? last : QImage();
}

// Sets up the surroundings once, then pictures the pages one after another. A page that fails is
// counted and the next one still runs, so a single run reports every page in trouble.
int takeShots(const QString& folder) {
    if (!testsupport::x11::ensureWindowManager()) {
        std::fprintf(stderr, "no window manager could be started (run under xvfb-run)\n");
        return 1;
    }
    // A small or 8-bit screen would squeeze the window or its colours.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen->geometry().width() < 1280 || screen->geometry().height() < 900 || screen->depth() < 24) {
        std::fprintf(stderr,
                     "the screen is %dx%d at %d bits; run under xvfb-run -s \"-screen 0 1920x1080x24\"\n",
                     screen->geometry().width(), screen->geometry().height(), screen->depth());
        return 1;
    }
    // A folder that exists already is fine, and its pictures are overwritten. The result is not
    // looked at here: a folder that could not be made shows when the pictures are saved.
    QDir().mkpath(folder);
    // Replaced before the token is saved below, so this program can run without the keyring that
    // key_probe needs.
    platform::Services::instance().setSecretStore(std::make_unique<testsupport::FakeSecretStore>());
    testsupport::FakeOrvantaService service;
    // The pages make their requests from this process, so Qt's default configuration can carry the
    // trust in the certificate. It has to be set, like the base address, before the first view is
    // built.
    service.trustInQtDefaultConfiguration();
    service.becomeBaseUrl();
    KeyStore::saveSessionToken(QStringLiteral("session-123"));
    for (const auto& [path, body] : answers)
        service.on("GET", QString::fromLatin1(path), ScriptedReply::json(200, *body));

    int failures = 0;
    for (const Shot& shot : shots) {
        // A fresh navigation for each page, with its tab chosen before the view exists, so the
        // view starts on the page wanted. Declared ahead of the view, it also outlives it.
        NativeWorkspaceNavigation navigation;
        navigation.setSelection(shot.tab);
        navigation.setShowing(true);
        auto view = std::make_unique<NativeStudentFeaturesView>(navigation, NativeStudentFeaturesCallbacks{});
        view->resize(windowSize);
        // From the top left corner the window reaches about 1100×760, so the screen's bottom right
        // corner, at the least (1279, 899), is clear of it for the pointer.
        view->move(0, 0);
        view->show();
        // No hover anywhere on the page.
        QCursor::setPos(screen->geometry().bottomRight());
        // An inactive window may draw focus and selection differently, so no picture is taken of
        // one; the null image then goes the same way as a page that did not settle.
        const bool active = QTest::qWaitForWindowActive(view.get());
        const QImage picture = active ? settledPicture(view.get(), shot.ready) : QImage();
        const QString file = QDir(folder).filePath(QString::fromLatin1(shot.file));
        // grab() gives device pixels, hence the ratio: at 1 the picture must be 1100×760, at 2 it
        // would be 2200×1520. This also catches a window manager that resized the window.
        if (picture.isNull() || picture.size() != windowSize * view->devicePixelRatio()) {
            std::fprintf(stderr, "%s: the page did not settle at %dx%d\n", shot.file, windowSize.width(),
                         windowSize.height());
            ++failures;
        } else if (!picture.save(file, "PNG")) {
            std::fprintf(stderr, "%s: could not write\n", qPrintable(file));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        view.reset();
        testsupport::runEventLoopFor(200);  // let the closed page's replies end
    }
    // A request with no fixed answer would leave the page to the stand-in's 404.
    for (const auto& request : service.requests()) {
        // Looks at the path alone, and at the requests of all three pages together, since the list
        // is not cleared between them.
        const bool answered = std::any_of(std::begin(answers), std::end(answers), [&](const auto& answer) {
            return request.path == QLatin1String(answer.first);
        });
        if (!answered) {
            std::fprintf(stderr, "no fixed answer for %s %s\n", request.method.constData(),
                         qPrintable(request.path));
            ++failures;
        }
    }
    platform::Services::instance().shutdown();
    testsupport::x11::stopStartedWindowManager();
    // The count is folded into 1, which keeps the exit status apart from the 2 that main returns
    // for wrong usage.
    return failures ? 1 : 0;
}

// Reports on each pair and goes on after a difference, so the output covers all the pages. There
// is no tolerance: one pixel off by one colour level makes the pair differ.
int compareShots(const QString& first, const QString& second) {
    int differing = 0;
    for (const Shot& shot : shots) {
        const QString name = QString::fromLatin1(shot.file);
        const QImage a(QDir(first).filePath(name));
        const QImage b(QDir(second).filePath(name));
        // A file that is absent and one that cannot be decoded both load as a null image. If both
        // sides are null, the first folder is the one named.
        if (a.isNull() || b.isNull()) {
            std::printf("%s: missing in %s\n", shot.file, qPrintable(a.isNull() ? first : second));
            ++differing;
            continue;
        }
        // The loops below take their bounds from the first picture, so a smaller second one would
        // be read past its end.
        if (a.size() != b.size()) {
            std::printf("%s: sizes differ (%dx%d, %dx%d)\n", shot.file, a.width(), a.height(), b.width(),
                        b.height());
            ++differing;
            continue;
        }
        // The PNG reader picks a format to suit the file. In RGB32 a pixel is one 32-bit value,
        // which lets the rows be read as QRgb and compared as integers.
        const QImage x = a.convertToFormat(QImage::Format_RGB32);
        const QImage y = b.convertToFormat(QImage::Format_RGB32);
        qint64 pixels = 0;
        QRect area;
        for (int row = 0; row < x.height(); ++row) {
            const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
            const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
            for (int column = 0; column < x.width(); ++column) {
                if (p[column] == q[column]) continue;
                ++pixels;
                // Uniting with an empty rectangle gives the other one, so the first differing
                // pixel starts the area. Pixels (10, 20) and (14, 22) print as 2 pixels within
                // 5x3+10+20, though most of that box may be equal.
                area |= QRect(column, row, 1, 1);
            }
        }
        if (pixels == 0) {
            std::printf("%s: identical\n", shot.file);
        } else {
            std::printf("%s: %lld pixels differ, within %dx%d+%d+%d\n", shot.file,
                        static_cast<long long>(pixels), area.width(), area.height(), area.x(), area.y());
            ++differing;
        }
    }
    return differing ? 1 : 0;
}

}  // namespace

// Picks the mode by the number of arguments. For taking pictures the order counts: the environment
// is set before QApplication is built, since Qt reads it then, and the locale, clock and zone
// before the first view.
int main(int argc, char** argv) {
    if (argc == 4 && QByteArray(argv[1]) == "--compare") {
        // Loading and comparing images needs no window system, so this mode runs without an X
        // server.
        QCoreApplication app(argc, argv);
        return compareShots(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_shots <folder>\n       page_shots --compare <folder> <folder>\n");
        return 2;
    }
    // Nothing of this machine's user, desktop or clock reaches the pictures.
    QTemporaryDir home;
    bench::usePrivateHome(home.path());
    const QByteArray runtime = QDir(home.path()).filePath(QStringLiteral(".runtime")).toLocal8Bit();
    QDir().mkpath(QString::fromLocal8Bit(runtime));
    // mkpath follows the umask, so with 022 the folder would be 0755; a runtime folder must be
    // 0700, open to its owner alone. It lies in the temporary home and goes away with it.
    QFile::setPermissions(QString::fromLocal8Bit(runtime),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);  // Qt insists on a private one
    for (const char* variable : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                                 "QT_ENABLE_HIGHDPI_SCALING", "QT_STYLE_OVERRIDE", "QT_QPA_PLATFORMTHEME"})
        unsetenv(variable);
    // Text sized in points depends on this: at 96 dpi 12 points are 16 pixels, and another value
    // would move every line of text.
    setenv("QT_FONT_DPI", "96", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("TZ", zone.constData(), 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    QApplication app(argc, argv);
    AppIdentity::apply();
    Brand::install();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Code that asks common::Clock sees time stand still, so a greeting or the days left to a due
    // date cannot change between the two builds' runs.
    common::Clock::setNowForTesting([] { return fixedNow; });
    common::Clock::setTimeZoneForTesting(QTimeZone(zone));
    // settledPicture needs three equal frames, about 200 ms, which fits between two blinks:
    // without this a caret could be caught either shown or hidden.
    QApplication::setCursorFlashTime(0);  // a caret, if any, stays drawn
    return takeShots(QString::fromLocal8Bit(argv[1]));
}
