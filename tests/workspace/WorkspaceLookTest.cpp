// The workspace pages as the container shows them on a real X server (Xvfb), filled with long
// texts from the service: every named control within reach from the container's smallest size
// to a full-HD window, and the texts of a row drawn in the theme's greys.
#include "app/NativeStudentFeaturesView.h"
#include "brand/BrandFocusRing.h"
#include "brand/BrandTheme.h"
#include "profile/NativeProfilePage.h"
#include "profile/NativeSettingsRows.h"

#include "FocusWhenShown.h"
#include "Look.h"
#include "Screenshot.h"
#include "WorkspaceFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

namespace {

using namespace workspacetest;

// Served alone for the student overview and spliced as it stands into the bootstrap reply, so it
// has to remain one complete JSON object. The long subject and essay type are what push the page's
// layout at narrow widths.
const QByteArray longPlanOverview = R"({
  "stats": {"reviewsCompleted": 12, "subjectsCovered": 6, "averageScorePct": 71, "planCompletionPct": 40,
            "tasksDone": 3, "tasksTotal": 5},
  "scoreHistory": [{"date": "2026-10-10", "pct": 60}, {"date": "2026-11-05", "pct": 72}],
  "cas": {"source": "ready", "status": "on_track", "completedExperiences": 6, "learningOutcomesCovered": 5,
          "learningOutcomesTotal": 7, "interviewsCompleted": 1, "interviewsTotal": 3},
  "activePlan": {"subject": "sports_exercise_health_science",
                 "essayType": "Extended essay on recovery times of adolescent endurance athletes after altitude training",
                 "deadline": "2027-03-20", "targetTotal": 20, "currentTotal": 15, "tasksDone": 1, "tasksTotal": 3}
})";

// Goes out only as the "week" member of the bootstrap reply. The totals agree with the list: one
// goal, not done, hence total 1, done 0 and pct 0, and its date lies between weekStart and
// weekEnd. Change them together.
const QByteArray weekAnswer = R"({"week": {"weekStart": "2026-12-14", "weekEnd": "2026-12-20", "total": 1,
  "done": 0, "pct": 0, "goals": [{"id": "g1", "title": "Rewrite the discussion of the altitude data with the new uncertainty table",
  "subject": "sports_exercise_health_science", "date": "2026-12-16", "done": false, "source": "user"}]},
  "subjects": ["sports_exercise_health_science"]})";

// Builds one subject with `drafts` history entries. Only the history grows with `drafts`; the
// latest, improved and unchanged parts are the same for each subject. Subject and level are pasted
// in unescaped, so they must hold no quotes or backslashes.
QByteArray reviewSubject(const char* subject, const char* level, int drafts) {
    QByteArray history;
    for (int i = 0; i < drafts; ++i) {
        if (i) history += ",";
        // Each draft gets its own date and a rising percentage: i = 0 gives 2026-01-01, 10 of 24
        // and 40, and i = 11 gives 2026-12-12, 21 of 24 and 84. Months wrap after twelve drafts,
        // and from i = 16 on the percentage would pass 100.
        history += QStringLiteral(R"({"id": "r%1", "date": "2026-%2-%3", "totalScore": %4, "totalMax": 24, "pct": %5})")
                       .arg(i)
                       .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                       .arg(1 + i, 2, 10, QLatin1Char('0'))
                       .arg(10 + i % 12)
                       .arg(40 + i * 4)
                       .toUtf8();
    }
    return QByteArray(R"({"subject": ")") + subject + R"(", "level": ")" + level + R"(",
      "latest": {"id": "r0", "date": "2026-12-01", "totalScore": 18, "totalMax": 24, "pct": 75}, "totalChange": 4,
      "improved": [{"name": "Analysis of the relationship between altitude and recovery", "fromScore": 3, "toScore": 5, "scoreMax": 6, "change": 2}],
      "regressed": [], "unchanged": [{"name": "Language", "fromScore": 4, "toScore": 4, "scoreMax": 6, "change": 0}],
      "history": [)" + history + "]}";
}

// The subject with twelve drafts comes first because the reach test opens the first progressCard
// it finds and means that one to be the long card.
QByteArray reviewAnswer() {
    return R"({"subjects": [)" + reviewSubject("sports_exercise_health_science", "HL", 12) + "," +
           reviewSubject("english_a_language_and_literature", "SL", 3) + "]}";
}

// The subjects mix long and short names. The chip check in the reach test only asserts something
// for a name wider than its chip's line, so without the long ones it would pass without testing
// anything.
const QByteArray missionPreferences = R"({"preferences": {"availableTimeMinutes": 45, "challengeLevel": "balanced",
  "recommendationStyle": "deep", "subjectConfidence": {"biology": "confident"}},
  "subjects": ["sports_exercise_health_science", "english_a_language_and_literature", "environmental_systems_and_societies",
               "global_politics", "biology", "math_aa"]})";
const QByteArray workPreferences = R"({"preferences": {"version": 1, "taskSteps": "smaller", "focus": "standard",
  "estimate": "estimate", "breaks": "suggest", "textSpacing": "standard", "motion": "system",
  "updatedAt": "2026-12-01T10:00:00Z"}})";

// Both records come from "portal", so the meta label text PORTAL alone does not tell their rows
// apart. They differ in status, open against unread, and in length: one has long title and detail
// texts, the other short ones.
const QByteArray inboxAnswer = R"({"state": {"connection": "connected", "source": "ManageBac — International School of Geneva, campus des Nations",
  "macOnline": true, "phonePaired": false, "lastSyncAt": "2026-12-14T08:00:00Z",
  "counts": {"assignment": 1, "message": 1, "grade": 0, "submission": 0, "deadline": 0}},
  "records": [
   {"id": "a1", "kind": "assignment", "source": "portal", "updatedAt": "2026-12-01T10:00:00Z",
    "title": "Lab report: the effect of altitude training on the recovery times of adolescent endurance athletes",
    "subject": "Sports, Exercise and Health Science HL", "grade": "6/7",
    "detail": "Hand in the method, the raw data table with uncertainties and the first draft of the discussion before the Friday lesson so Ms Okafor can comment.",
    "status": "open", "dueAt": "2026-12-18T17:00:00Z"},
   {"id": "m1", "kind": "message", "source": "portal", "updatedAt": "2026-12-02T10:00:00Z", "status": "unread",
    "title": "Bring your lab book", "detail": "Short."}]})";

// One page of the reach test: the name goes into the failure trace, the tab is what showTab
// selects.
struct PageCase {
    const char* name;
    NativeWorkspaceTab tab;
    const char* ready;  // a widget that shows once the page has its data
};

// Scripts a reply for each endpoint the pages here draw on, then lets a test open a page with
// showTab. Replies are set in SetUp, before a view exists, so a page finds its data at its first
// request.
class WorkspaceLook : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // The default locale belongs to the whole process. Fixing it here keeps dates and numbers,
        // and so text widths, from depending on the machine's settings; TearDown sets it to the C
        // locale for whatever runs next.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        service().on("GET", QStringLiteral("/api/native/me"),
                     ScriptedReply::json(200, R"({"user": {"id": "u-1", "email": "mai.linh@school.org", "username": "mai"}})"));
        // Overview and review progress are the same bytes their own endpoints return below, so a
        // page shows the same data whichever of the two requests it takes it from.
        service().on("GET", QStringLiteral("/api/native/bootstrap/progress"),
                     ScriptedReply::json(200, R"({"overview": )" + longPlanOverview + R"(, "week": )" + weekAnswer +
                                                  R"(, "reviewProgress": )" + reviewAnswer() + "}"));
        service().on("GET", QStringLiteral("/api/dashboard/student-overview"),
                     ScriptedReply::json(200, longPlanOverview));
        service().on("GET", QStringLiteral("/api/native/review-progress"), ScriptedReply::json(200, reviewAnswer()));
        service().on("GET", QStringLiteral("/api/native/mission-preferences"),
                     ScriptedReply::json(200, missionPreferences));
        service().on("GET", QStringLiteral("/api/accessibility/preferences"), ScriptedReply::json(200, workPreferences));
        service().on("GET", QStringLiteral("/api/native/dispatch"), ScriptedReply::json(200, inboxAnswer));
        // The CAS project row of the meta line test is drawn from this: stage "action" is expected
        // as ACTION, and the strands, in this order, as "· SERVICE · CREATIVITY".
        service().on("GET", QStringLiteral("/api/cas/projects"),
                     ScriptedReply::json(200, R"({"projects": [{"id": "p1", "title": "Garden club",
                         "strands": ["service", "creativity"], "stage": "action", "start_date": "2026-02-12"}]})"));
        // A single plan gives the profile's study plans sheet one title and one level and pace
        // line for the colour test to measure.
        service().on("GET", QStringLiteral("/api/native/profile-workspace"),
                     ScriptedReply::json(200, R"({"reviews": [], "plans": [{"id": "p1", "subject": "biology",
                         "level": "hl", "plan": {"essayType": "IA", "deadline": "2027-02-01", "targetTotal": 20,
                         "currentTotal": 15, "intensity": "steady", "schedule": []}}]})"));
    }
    void TearDown() override {
        QLocale::setDefault(QLocale::c());
        WorkspaceTest::TearDown();
    }

    // Opens a fresh view on `tab` and returns it once the widget named `ready` is visible. The
    // waits are EXPECTs, so on a timeout the failure is recorded and the view still comes back;
    // callers must cope with a page that has not filled.
    std::unique_ptr<NativeStudentFeaturesView> showTab(NativeWorkspaceTab tab, QSize size, const char* ready) {
        // The selection is made before the view is built, so the view starts on the wanted page
        // and not on the one a former call left.
        m_navigation.setSelection(tab);
        m_navigation.setShowing(true);
        auto view = std::make_unique<NativeStudentFeaturesView>(m_navigation, NativeStudentFeaturesCallbacks{});
        // Width and height are raised separately to the view's minimum, so QSize(0, 0) means the
        // smallest size allowed.
        view->resize(size.expandedTo(view->minimumSize()));
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        EXPECT_TRUE(waitUntil([&] {
            // findChild returns the first match only, so with several widgets of that name it is
            // the first one that has to become visible.
            auto* found = view->findChild<QWidget*>(QString::fromLatin1(ready));
            return found && found->isVisible();
        })) << ready;
        testsupport::settle();
        return view;
    }
};

TEST_F(WorkspaceLook, EveryNamedControlStaysInReachFromTheSmallestWindowUp) {
    const PageCase pages[] = {
        {"Progress", NativeWorkspaceTab::dashboard, "focusPanel"},
        {"Your IB", NativeWorkspaceTab::yourIB, "ledgerPanel"},
        {"Draft progress", NativeWorkspaceTab::progress, "progressCard"},
        {"Customization", NativeWorkspaceTab::customization, "subjectChip"},
        {"Inbox", NativeWorkspaceTab::toolsInbox, "recordRowButton"},
    };
    for (const auto& page : pages) {
        // The trace shows the requested width, so "at 0" stands for the minimum size.
        for (const QSize size : {QSize(0, 0), QSize(1920, 1080)}) {
            SCOPED_TRACE(std::string(page.name) + " at " + std::to_string(size.width()));
            auto view = showTab(page.tab, size, page.ready);
            if (page.tab == NativeWorkspaceTab::progress) {
                // The card with twelve drafts, open.
                auto* card = view->findChild<QWidget*>(QStringLiteral("progressCard"));
                // QTest clicks a widget's centre by default; the explicit point puts the click
                // near the card's top left corner instead.
                QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(4, 4));
                EXPECT_TRUE(waitUntil([&] { return view->findChild<QWidget*>(QStringLiteral("detailsPanel")); }));
                testsupport::settle();
                testsupport::saveScreenshot(*view, QStringLiteral("draft-progress-") + QString::number(size.width()));
            }
            // The call returns one text per control that can't be reached, and the test prints
            // them one to a line.
            const QStringList faults = look::outOfReach(view.get());
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            // A subject's name too long for its chip's line takes a second line, not an ellipsis.
            for (auto* chip : view->findChildren<QAbstractButton*>(QStringLiteral("subjectChip"))) {
                // Of the chip's width, 40 pixels are not counted as room for the name. A chip 240
                // wide leaves 200, so a name measuring 260 must make the chip taller than 36,
                // while one measuring 180 is not checked.
                if (chip->fontMetrics().horizontalAdvance(chip->accessibleName()) > chip->width() - 40) {
                    EXPECT_GT(chip->height(), 36) << chip->accessibleName().toStdString();
                }
            }
        }
    }
}

// A null label is allowed here and means the lookup failed; expectColours reports it under `what`.
struct Sample {
    const char* what;
    QWidget* label;
    QColor expected;
};

// `window` must be the window that holds the labels, since the picture is taken of it. An ASSERT
// in here ends only this function: the remaining samples are skipped, but the calling test runs
// on.
void expectColours(QWidget* window, const std::vector<Sample>& samples) {
    for (const auto& sample : samples) {
        ASSERT_NE(sample.label, nullptr) << sample.what;
        look::scrollTo(sample.label);
        // The picture is taken anew for each sample, because scrolling to a label moves everything
        // else.
        const QColor drawn = look::strokeColor(look::picture(window), window, sample.label);
        EXPECT_TRUE(look::near(drawn, sample.expected))
            << sample.what << ": drawn " << drawn.name().toStdString() << ", theme "
            << sample.expected.name().toStdString();
    }
}

// Passing a null root through as null lets a missing row surface as a named failure in
// expectColours rather than as a crash at the lookup.
QLabel* labelIn(const QWidget* root, const char* name) {
    return root ? root->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
}

// Between a subject's trend and its headline one hairline shows: the chart's baseline.
TEST_F(WorkspaceLook, DraftProgressDrawsOneHairlineUnderTheTrend) {
    auto view = showTab(NativeWorkspaceTab::progress, QSize(1160, 760), "progressCard");
    auto* card = view->findChild<QWidget*>(QStringLiteral("progressCard"));
    auto* trend = card->findChild<QWidget*>(QStringLiteral("sparkline"));
    auto* headline = card->findChild<QWidget*>(QStringLiteral("headlineTitleLabel"));
    ASSERT_NE(trend, nullptr);
    ASSERT_NE(headline, nullptr);
    look::scrollTo(headline);
    // Taken after the scroll, as are the positions below. Scrolling in between would make them
    // point at the wrong pixels.
    const QImage picture = look::picture(view.get());
    // Down a column clear of the chart's dots, from the chart's bottom row to the headline.
    const QPoint from = trend->mapTo(view.get(), QPoint(trend->width() / 2 + 7, trend->height() - 1));
    const int to = headline->mapTo(view.get(), QPoint(0, 0)).y();
    int lines = 0;
    bool onLine = false;
    // Counts runs of hairline-coloured rows, not rows: a line two pixels thick counts once, and
    // two lines with a gap between them count twice. The chart's bottom row is included, the
    // headline's top row is not.
    for (int y = from.y(); y < to; ++y) {
        const bool hairline = look::near(picture.pixelColor(from.x(), y), Brand::hairline, 4);
        if (hairline && !onLine) ++lines;
        onLine = hairline;
    }
    EXPECT_EQ(lines, 1);
}

// Each page sits in its own block, so its view is destroyed before the next one opens.
TEST_F(WorkspaceLook, ARowsTitleMetaAndDetailKeepTheThemesGreysInsideButtons) {
    {
        SCOPED_TRACE("Settings");
        auto view = showTab(NativeWorkspaceTab::settings, QSize(1100, 900), "linkRow");
        QWidget* row = nullptr;
        // The link rows are told apart by their text. If none reads "Customization", row stays
        // null and the first sample fails by name.
        for (auto* link : view->findChildren<NativeSettingsLinkRow*>()) {
            if (link->text() == QLatin1String("Customization")) row = link;
        }
        auto* toggle = view->findChild<QWidget*>(QStringLiteral("analyticsRow"));
        expectColours(view.get(), {{"link row title", labelIn(row, "titleLabel"), Brand::bright},
                                   {"link row note", labelIn(row, "noteLabel"), Brand::secondary},
                                   {"switch row note", labelIn(toggle, "noteLabel"), Brand::secondary}});
    }
    {
        SCOPED_TRACE("Profile");
        auto view = showTab(NativeWorkspaceTab::profile, QSize(1100, 1000), "summaryCard");
        auto* plans = view->findChild<QWidget*>(QStringLiteral("studyPlansRow"));
        expectColours(view.get(), {{"row title", labelIn(plans, "titleLabel"), Brand::bright},
                                   {"row note", labelIn(plans, "noteLabel"), Brand::secondary}});
        QTest::mouseClick(qobject_cast<QAbstractButton*>(plans), Qt::LeftButton);
        auto* page = view->findChild<NativeProfilePage*>();
        // The sheet opens after the click returns, so the page is asked again until it has one and
        // it is visible.
        ASSERT_TRUE(waitUntil([&] { return page->openSheet() && page->openSheet()->isVisible(); }));
        testsupport::settle();
        QWidget* sheet = page->openSheet();
        // The picture is of the sheet's own window(), which is right whether the sheet is a
        // separate window or lies inside the view.
        expectColours(sheet->window(), {{"plan title", labelIn(sheet, "planTitleLabel"), Brand::bright},
                                        {"plan level and pace", labelIn(sheet, "planKindLabel"), Brand::secondary}});
    }
    {
        SCOPED_TRACE("Inbox");
        auto view = showTab(NativeWorkspaceTab::toolsInbox, QSize(1100, 900), "recordRowButton");
        auto* row = view->findChild<QWidget*>(QStringLiteral("recordRowButton"));
        // The three texts of one row each have a different theme colour, so a label that took its
        // neighbour's colour or the button's would show up.
        expectColours(view.get(), {{"title", labelIn(row, "rowTitleLabel"), Brand::bright},
                                   {"meta", labelIn(row, "rowMetaLabel"), Brand::muted},
                                   {"detail", labelIn(row, "rowDetailLabel"), Brand::secondary}});
    }
}

// The tappable cards of the dashboards are focus stops too, and show the ring like buttons.
TEST_F(WorkspaceLook, ACardThatTakesTheFocusShowsTheRing) {
    auto view = showTab(NativeWorkspaceTab::dashboard, QSize(1180, 900), "statusCard");
    // Qt hands keyboard focus only to widgets of the active window, so activation has to succeed
    // before the card can take it.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* card = view->findChild<QWidget*>(QStringLiteral("statusCard"));
    ASSERT_TRUE(testsupport::focusWhenShown(card));
    EXPECT_EQ(BrandFocusRing::target(), card);
    const QImage picture = look::picture(view.get());
    // The ring lies outside the card, so x is negative: with an outset of 3 the point is 2 pixels
    // left of the card, one short of the ring's outer limit. Half the card's height keeps it away
    // from the corners.
    const QPoint edge = card->mapTo(view.get(), QPoint(-(BrandFocusRing::outset() - 1), card->height() / 2));
    EXPECT_TRUE(look::near(picture.pixelColor(edge), Brand::accent, 40)) << picture.pixelColor(edge).name().toStdString();
}

// A meta line's second item follows its first at the layout's gap, however wide the font's blanks are.
TEST_F(WorkspaceLook, AMetaLinesSecondItemSitsAtItsLaidOutGap) {
    // `first` and `second` are object names, while firstText and secondText are the exact strings
    // shown, capitals and leading dot included. The gap is in pixels.
    struct Case {
        const char* name;
        NativeWorkspaceTab tab;
        const char* ready;
        const char* first;
        const char* second;
        QString firstText;
        QString secondText;
        int gap;
    };
    const Case cases[] = {
        {"Inbox", NativeWorkspaceTab::toolsInbox, "recordRowButton", "rowMetaLabel", "rowStatusLabel", "PORTAL",
         QStringLiteral("· NEW"), 6},
        {"CAS project", NativeWorkspaceTab::toolsCASProject, "projectCard", "projectMetaLabel", "projectStrandsLabel",
         "ACTION", QStringLiteral("· SERVICE · CREATIVITY"), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = showTab(c.tab, QSize(1100, 900), c.ready);
        QLabel* first = nullptr;
        // Several rows can carry this object name, so the text picks the label; with more than one
        // match the last wins.
        for (auto* label : view->findChildren<QLabel*>(QString::fromLatin1(c.first)))
            if (label->text() == c.firstText) first = label;
        ASSERT_NE(first, nullptr);
        // Searching from the first label's parent keeps the pair within one row.
        auto* second = first->parentWidget()->findChild<QLabel*>(QString::fromLatin1(c.second));
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->text(), c.secondText);
        EXPECT_TRUE(second->isVisible());
        // QRect's right() is x + width - 1, hence the extra 1. A first label at x 10 and 50 wide
        // has right() 59, and a second at x 66 gives 66 - 59 - 1 = 6 pixels between them. This
        // holds only while both labels share a parent, as x() is relative to it.
        EXPECT_EQ(second->x() - first->geometry().right() - 1, c.gap);
        EXPECT_EQ(second->y(), first->y());
    }
}

}  // namespace
