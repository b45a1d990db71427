// The workspace pages as a screen reader reads them on the accessibility bus (AT-SPI), on a real
// X server: what a control holds (a combo box's choice, a row that is done, a chip that is
// chosen, a button whose request runs) is on the bus, not only in the toolkit.
#include "app/NativeStudentFeaturesView.h"
#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"

#include "AccessibilityBus.h"
#include "FakeFilePicker.h"
#include "FileDialogByKeys.h"
#include "FocusWhenShown.h"
#include "TestFiles.h"
#include "WorkspaceFixture.h"
#include "WorkspaceOnScreen.h"
#include "X11TestDisplay.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>
#include <vector>

namespace {

using namespace workspacetest;
namespace atspi = testsupport::atspi;

// Converts to std::string so that a failed EXPECT_EQ prints readable text, and so that a QString
// can be compared with the plain literals in the tables below.
std::string text(const QString& value) {
    return value.toStdString();
}

// One goal is open and the other done, so both kinds of goal row can be shown. The totals agree
// with the list: 1 of 2 done gives a pct of 50.
const QByteArray week =
    R"({"week": {"weekStart": "2026-12-14", "weekEnd": "2026-12-20", "total": 2, "done": 1,
  "pct": 50, "goals": [
   {"id": "g1", "title": "Outline essay", "subject": "biology", "date": "2026-12-15", "done": false, "source": "user"},
   {"id": "g2", "title": "Lab write-up", "subject": "biology", "date": "2026-12-16", "done": true, "source": "plan"}]},
  "subjects": ["biology", "history"]})";
// The list of reminders is empty, but two subjects are given: the subject picker must have an
// entry after the one it opens on, which the combo box test asserts.
const QByteArray reminders = R"({"reminders": [], "subjects": [
  {"id": "biology", "label": "Biology"}, {"id": "history", "label": "History"}]})";
// A single subject with a single paper leaves one way through the study page, so the button names
// pressed in question() lead to the same place each time.
const QByteArray mcqCatalog = R"({"subjects": [{"id": "bio", "label": "Biology", "papers": [
  {"paper": "paper1", "levels": ["HL"], "style": "mcq", "durationMin": 60, "totalMarks": 40,
   "blurb": "Multiple choice."}]}]})";
// The body that goes with the 500 replies, which bring up the page's "Try again" button.
const QByteArray failed = R"({"message": "The service is resting."})";
// An assignment and a message: each filter but "GRADES" lists one of them at least.
const QByteArray inbox = R"({"state": {"connection": "connected", "source": "ManageBac",
  "macOnline": true, "phonePaired": false, "lastSyncAt": "2026-12-14T08:00:00Z",
  "counts": {"assignment": 1, "message": 1, "grade": 0, "submission": 0, "deadline": 0}},
  "records": [
   {"id": "a1", "kind": "assignment", "source": "portal", "updatedAt": "2026-12-01T10:00:00Z",
    "title": "Lab report", "subject": "Chemistry", "detail": "Hand in the method.", "status": "done"},
   {"id": "m1", "kind": "message", "source": "portal", "updatedAt": "2026-12-02T10:00:00Z", "status": "read",
    "title": "Bring your lab book", "detail": "Short."}]})";

// The written style is what brings up the answer editor in the field test; the multiple-choice
// question below brings up option buttons instead.
const QByteArray writtenQuestion = R"({"questionId": "q-7", "subject": "bio", "paper": "paper1",
  "level": "HL", "style": "written", "commandTerm": "Explain", "marks": 3, "topic": "Cell respiration",
  "prompt": "Explain how the mitochondrion is adapted to its function.", "difficulty": 2,
  "markSchemeToken": "tok"})";

// Splices `options` into the reply as raw JSON, so a caller passes a complete array such as ["23",
// "46"], quotes and brackets included.
QByteArray mcqQuestion(const QByteArray& options) {
    return R"({"questionId": "m-1", "subject": "bio", "paper": "paper1", "level": "HL",
  "style": "mcq", "commandTerm": "Calculate", "marks": 1, "topic": "Cells",
  "prompt": "How many chromosomes does a human body cell hold?", "difficulty": 1,
  "options": )" +
           options + R"(, "markSchemeToken": "t"})";
}

// What the toolkit told its bridge, which it then tells the bus: whose busy state changed, and
// what text came into which control.
std::vector<QPointer<QObject>> busyChanges;
// The QPointer turns null when its control is destroyed, so a later comparison cannot match a new
// control that happens to get the same address.
std::vector<std::pair<QPointer<QObject>, QString>> textsInserted;
// The handler that was installed before recordChanges, which may be null. It is kept so that
// events can still be passed on and so that TearDown can put it back.
QAccessible::UpdateHandler bridgeHandler = nullptr;
// Qt takes a plain function pointer here, which cannot carry a fixture with it; that is why the
// records are globals and SetUp has to empty them.
void recordChanges(QAccessibleEvent* event) {
    // changedStates() holds the flags that flipped, not their new values, so a button that becomes
    // busy and one that stops being busy are both recorded. A test tells the two apart by clearing
    // the list in between.
    if (event->type() == QAccessible::StateChanged &&
        static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().busy)
        busyChanges.emplace_back(event->object());
    // Among the text events this takes the replacing kind, TextUpdated, which carries the old and
    // the new text together; the new one is what is stored.
    if (event->type() == QAccessible::TextUpdated)
        textsInserted.emplace_back(event->object(),
                                   static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted());
    // Qt hands an event to the installed handler instead of the platform's bridge. Putting the
    // earlier handler back for the length of the call lets the event reach the bus, and keeps
    // updateAccessibility from calling this function again without end.
    QAccessible::installUpdateHandler(bridgeHandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(recordChanges);
}

// Fixture for the bus tests: it scripts the replies that several pages ask for, and listens to the
// toolkit's accessibility events while a test runs. A test adds its own replies before it shows a
// page, since the page may ask for them as it opens.
class AccessibleOnTheBus : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        ASSERT_TRUE(testsupport::readyForKeysAndTheBus());
        // Fixes the default locale so that text formatted with it does not depend on the machine's
        // settings; TearDown sets it to the C locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        service().on("GET", QStringLiteral("/api/native/me"),
                     ScriptedReply::json(200, R"({"user": {"id": "u-1", "email": "mai.linh@school.org"}})"));
        service().on("GET", QStringLiteral("/api/native/subjects"),
                     ScriptedReply::json(200, R"({"subjects": ["biology", "history"]})"));
        service().on("GET", QStringLiteral("/api/native/week"), ScriptedReply::json(200, week));
        service().on("GET", QStringLiteral("/api/cas/projects"),
                     ScriptedReply::json(200, R"({"projects": []})"));
        service().on("GET", QStringLiteral("/api/native/study/catalog"),
                     ScriptedReply::json(200, mcqCatalog));
        // The lists outlive a test because they are globals, so they are emptied before the
        // handler starts to fill them.
        busyChanges.clear();
        textsInserted.clear();
        bridgeHandler = QAccessible::installUpdateHandler(recordChanges);
    }
    // Undoes the process-wide settings, that is the file picker, the update handler and the
    // locale, before the base fixture is torn down, so that the next test does not inherit them.
    void TearDown() override {
        platform::Services::instance().setFilePicker(nullptr);
        QAccessible::installUpdateHandler(bridgeHandler);
        QLocale::setDefault(QLocale::c());
        WorkspaceTest::TearDown();
    }

    std::unique_ptr<NativeStudentFeaturesView> show(NativeWorkspaceTab tab, const char* ready) {
        return showOnScreen(m_navigation, tab, QSize(1366, 768), ready);
    }
    static QWidget* visible(QWidget* root, const char* name) { return visibleChild(root, name); }
    // A fatal failure in here ends this function but not its caller. A caller that must stop as
    // well wraps the call in ASSERT_NO_FATAL_FAILURE, as the page table of the field test does.
    static void press(QWidget* root, const char* name) {
        ASSERT_NO_FATAL_FAILURE(pressWithSpace(root, name));
        testsupport::settle();
    }
    // The multiple-choice question with `options`, its first option focused.
    std::unique_ptr<NativeStudentFeaturesView> question(const QByteArray& options) {
        // The reply has to be scripted before the last step below, since getQuestionButton is what
        // asks for the question.
        service().on("POST", QStringLiteral("/api/exam/question"),
                     ScriptedReply::json(200, mcqQuestion(options)));
        auto view = show(NativeWorkspaceTab::study, "subjectCardButton");
        for (const char* step :
             {"subjectCardButton", "paperRowButton", "practiceModeButton", "getQuestionButton"})
            press(view.get(), step);
        // EXPECT rather than ASSERT, because ASSERT can be used in void functions alone and this
        // one returns the view. If the options do not come, the view is still returned and the
        // caller's own checks fail on the absent button.
        EXPECT_TRUE(waitUntil([&] { return visible(view.get(), "option0Button") != nullptr; }));
        return view;
    }
    // Says that a busy flag flipped since the list was last cleared, not in which direction; the
    // caller reads the present state from the bus for that.
    static bool busyChangeSeen(QObject* object) {
        return std::any_of(busyChanges.begin(), busyChanges.end(),
                           [object](const QPointer<QObject>& seen) { return seen == object; });
    }
};

// The name and the text of a combo box are checked apart: the name must stay the label while the
// text follows the choice. Two pages are used, since each shows a subject picker of its own.
TEST_F(AccessibleOnTheBus, ComboBoxesKeepTheirLabelAsNameAndGiveTheirChoiceAsText) {
    service().on("GET", QStringLiteral("/api/native/reminders"), ScriptedReply::json(200, reminders));
    const struct {
        const char* page;
        NativeWorkspaceTab tab;
    } rows[] = {{"Reminders", NativeWorkspaceTab::reminders},
                {"Draft editor", NativeWorkspaceTab::draftEditor}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        auto view = show(row.tab, "subjectPicker");
        auto* combo = qobject_cast<QComboBox*>(visible(view.get(), "subjectPicker"));
        ASSERT_NE(combo, nullptr);
        // As it opens, then once the student chose another subject.
        ASSERT_NE(combo->currentIndex(), combo->count() - 1);
        // Both indexes are worked out once, before the loop changes the choice. With three entries
        // and the first one current, the loop runs for 0 and then for 2; the first round sets the
        // index it already has and so must announce nothing.
        for (int index : {combo->currentIndex(), combo->count() - 1}) {
            ASSERT_TRUE(testsupport::focusWhenShown(combo));
            // Has to be worked out before setCurrentIndex, after which the two indexes are equal
            // and it would be false in both rounds.
            const bool changes = index != combo->currentIndex();
            // Emptied after the focus has moved, so that what is counted below comes from setting
            // the choice and not from focusing the combo box.
            textsInserted.clear();
            combo->setCurrentIndex(index);
            testsupport::settle();
            const QString choice = combo->currentText();
            ASSERT_FALSE(choice.isEmpty());
            // A reader that read the text before hears that it changed.
            const auto told = std::count_if(
                textsInserted.begin(), textsInserted.end(),
                [&](const auto& inserted) { return inserted.first == combo && inserted.second == choice; });
            // Exactly one announcement for a real change: none would leave a reader with the old
            // choice, two would make it speak twice. Setting the same index again must give none.
            EXPECT_EQ(told, changes ? 1 : 0);
            const std::optional<atspi::Control> read = atspi::read(combo);
            ASSERT_TRUE(read);
            EXPECT_EQ(text(read->role), "combo box");
            const QString label = QAccessible::queryAccessibleInterface(combo)->text(QAccessible::Name);
            EXPECT_FALSE(label.isEmpty());
            // Without this check the test would also pass if the toolkit and the bus both gave the
            // choice as the name, and the label were lost.
            EXPECT_NE(text(label), text(choice));
            EXPECT_EQ(text(read->name), text(label)) << atspi::describe(read);
            ASSERT_TRUE(read->text) << atspi::describe(read);
            EXPECT_EQ(text(*read->text), text(choice));
        }
    }
}

TEST_F(AccessibleOnTheBus, TheFileDialogsComboBoxesKeepTheToolkitsNames) {
    auto view = show(NativeWorkspaceTab::week, "goalRow");
    // Declared after the view, its parent, so it is destroyed first. In the other order the parent
    // would try to delete an object that lives on the stack.
    QFileDialog dialog(view.get(), QStringLiteral("Choose a draft"));
    // Makes Qt build the dialog from its own widgets; with a platform dialog the combo boxes
    // looked up below would not be the ones on screen. It has to be set before the dialog is
    // shown.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Drops the pattern from the entries, so "PDF files (*.pdf)" is listed as "PDF files". The
    // check below therefore compares with the combo box's current text and not with the filter
    // strings.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters({QStringLiteral("PDF files (*.pdf)"), QStringLiteral("All files (*)")});
    dialog.setDirectory(QDir::tempPath());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    testsupport::settle();
    for (const char* name : {"lookInCombo", "fileTypeCombo"}) {
        SCOPED_TRACE(name);
        // These are the object names that Qt gives to the parts of its own file dialog; the
        // application does not set them.
        auto* combo = dialog.findChild<QComboBox*>(QString::fromLatin1(name));
        ASSERT_NE(combo, nullptr);
        const std::optional<atspi::Control> read = atspi::read(combo);
        ASSERT_TRUE(read);
        EXPECT_EQ(text(read->role), "combo box");
        // The toolkit names its own combo boxes by their entry on Linux.
        EXPECT_FALSE(read->name.isEmpty()) << atspi::describe(read);
        EXPECT_EQ(text(read->name), text(combo->currentText())) << atspi::describe(read);
    }
}

// Follows a button through idle, busy and done. A gate holds back the reply, so the busy state
// lasts until the test has read it and lets go.
TEST_F(AccessibleOnTheBus, ABusyButtonSaysItWorksAndStopsSayingItOnceDone) {
    const auto saved = std::make_shared<ReplyGate>();
    const auto retried = std::make_shared<ReplyGate>();
    const auto marked = std::make_shared<ReplyGate>();
    const QString remindersPath = QStringLiteral("/api/native/reminders");
    // The replies to GET are used up in this order: the first opens the page for "Save reminder",
    // the second answers the reload after the save, the third fails so that "Try again" appears,
    // and the fourth is the held answer to that button.
    service().enqueue("GET", remindersPath, ScriptedReply::json(200, reminders));
    service().on("POST", remindersPath, ScriptedReply::json(201, "{}").heldBy(saved));
    service().enqueue("GET", remindersPath, ScriptedReply::json(200, reminders));
    service().enqueue("GET", remindersPath, ScriptedReply::json(500, failed));
    service().enqueue("GET", remindersPath, ScriptedReply::json(500, failed).heldBy(retried));
    service().on("POST", QStringLiteral("/api/exam/grade"),
                 ScriptedReply::json(200, R"({"correct": true})").heldBy(marked));
    const auto reminder = [this] {
        auto view = show(NativeWorkspaceTab::reminders, "titleField");
        QWidget* title = visible(view.get(), "titleField");
        EXPECT_TRUE(testsupport::focusWhenShown(title));
        QTest::keyClicks(title, QStringLiteral("Read chapter 4"));
        return view;
    };
    const struct {
        const char* name;
        std::function<std::unique_ptr<NativeStudentFeaturesView>()> open;
        const char* button;
        std::shared_ptr<ReplyGate> gate;
        const char* busyName;
        // Null for the option, which has no label to wait for; the loop then waits until the
        // button is gone or no longer busy.
        const char* done;  // shows once the request ended
    } rows[] = {
        // Its caption says it works already.
        {"Save reminder", reminder, "saveReminderButton", saved, "Saving…", "savedLabel"},
        {"Try again", [this] { return show(NativeWorkspaceTab::reminders, "tryAgainButton"); },
         "tryAgainButton", retried, "Try again, working…", "triesLabel"},
        {"An option", [this] { return question(R"(["23", "46", "92"])"); }, "option1Button", marked,
         "B, 46, working…", nullptr},
    };
    // The order of the rows matters, because the first two take their replies from the same queue.
    // Moving, adding or dropping one shifts which reply the next page gets.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto view = row.open();
        // Guarded, because the page may destroy the button once its request has ended.
        QPointer<QWidget> button = visible(view.get(), row.button);
        ASSERT_TRUE(button);
        std::optional<atspi::Control> read = atspi::read(button);
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->busy);
        // The busy names in the table end with an ellipsis, so an idle name must not; otherwise
        // the busy name would prove nothing.
        EXPECT_FALSE(read->name.endsWith(u'…')) << atspi::describe(read);

        // Emptied just before the press, so that a busy change found afterwards was caused by this
        // request.
        busyChanges.clear();
        press(view.get(), row.button);
        // Goes on once the request is held at the gate: from here until release() the button has
        // to stay busy, however long the bus takes to read.
        ASSERT_TRUE(waitUntil([&] { return row.gate->isWaiting(); }));
        testsupport::settle();
        ASSERT_TRUE(button);
        // Checks the application's own flag before the bus is read, so a failure shows whether the
        // button was not busy at all or the bus was not told.
        ASSERT_TRUE(BrandKeyboard::isBusy(button));
        read = atspi::read(button);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->busy) << atspi::describe(read);
        EXPECT_EQ(text(read->name), row.busyName);
        EXPECT_TRUE(busyChangeSeen(button));

        // Emptied again, so that the change looked for at the end is the one out of the busy state
        // and not the one into it.
        busyChanges.clear();
        row.gate->release();
        ASSERT_TRUE(waitUntil([&] {
            return row.done ? visible(view.get(), row.done) != nullptr
                            : !button || !BrandKeyboard::isBusy(button);
        }));
        testsupport::settle();
        // The page may have moved on (the answer was marked).
        if (button && button->isVisible()) {
            read = atspi::read(button);
            ASSERT_TRUE(read);
            EXPECT_FALSE(read->busy) << atspi::describe(read);
            EXPECT_FALSE(read->name.endsWith(u'…')) << atspi::describe(read);
            EXPECT_TRUE(busyChangeSeen(button));
        }
        // The page goes away first and its requests are waited for, so that the next row starts
        // with none of them still running and its queued replies are left for its own page.
        view.reset();
        ASSERT_TRUE(earlierRequestsEnded());
    }
}

TEST_F(AccessibleOnTheBus, MultipleChoiceOptionsAreNamedByTheirLetterAndAnswer) {
    // The names stand in the order of the options, lettered from A. "0.5" checks that a decimal
    // point comes through whole, and the second row that two options do as well as four.
    const struct {
        const char* options;
        std::vector<const char*> names;
    } rows[] = {
        {R"(["23", "46", "92", "0.5"])", {"A, 23", "B, 46", "C, 92", "D, 0.5"}},
        {R"(["Nucleus", "Ribosome"])", {"A, Nucleus", "B, Ribosome"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        auto view = question(row.options);
        // The number of options is part of the picture's name, 4 and then 2, so the second row
        // does not overwrite the pictures of the first.
        testsupport::saveScreenshotsAtBothSizes(*view,
                                                QStringLiteral("bus-study-options-%1").arg(row.names.size()));
        for (size_t i = 0; i < row.names.size(); ++i) {
            // Buttons count from 0 while names use letters, so option0Button is "A" and
            // option3Button is "D". The temporary string behind constData() lives until the call
            // has returned.
            QWidget* option =
                visible(view.get(), QStringLiteral("option%1Button").arg(i).toLatin1().constData());
            ASSERT_NE(option, nullptr);
            const std::optional<atspi::Control> read = atspi::read(option);
            ASSERT_TRUE(read);
            EXPECT_EQ(text(read->name), row.names[i]);
        }
    }
}

TEST_F(AccessibleOnTheBus, GoalRowsSayWhetherTheyAreDone) {
    auto view = show(NativeWorkspaceTab::week, "goalRow");
    press(view.get(), "completedHeader");  // shows the goals that are done
    ASSERT_TRUE(waitUntil([&] { return visible(view.get(), "completedGoalRow") != nullptr; }));
    // The expected values follow the week fixture: g1 is open and g2 is done. Both rows must be
    // check boxes, so that the open goal is read as unchecked and not as something that cannot be
    // checked.
    const struct {
        const char* row;
        const char* name;
        bool done;
    } rows[] = {{"goalRow", "Outline essay", false}, {"completedGoalRow", "Lab write-up", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        QWidget* goal = visible(view.get(), row.row);
        ASSERT_NE(goal, nullptr);
        const std::optional<atspi::Control> read = atspi::read(goal);
        ASSERT_TRUE(read);
        EXPECT_EQ(text(read->name), row.name);
        EXPECT_EQ(text(read->role), "check box");
        EXPECT_EQ(read->checked, row.done) << atspi::describe(read);
    }
    testsupport::saveScreenshotsAtBothSizes(*view, QStringLiteral("bus-week-goals"));
}

TEST_F(AccessibleOnTheBus, StrandChipsSayWhichIsChosen) {
    auto view = show(NativeWorkspaceTab::toolsCAS, "sentenceEditor");
    // Puts the state of the three chips into one string, so a single comparison shows both that
    // the right chip is chosen and that the others are not. A missing chip ends it early with a
    // text that matches no expected value.
    const auto chosen = [&]() {
        std::string result;
        for (const char* strand : {"creativity", "activity", "service"}) {
            QWidget* chip = visible(view.get(), (std::string(strand) + "StrandButton").c_str());
            if (!chip) return std::string("no ") + strand + " chip";
            const std::optional<atspi::Control> read = atspi::read(chip);
            if (!read) return std::string("no ") + strand + " chip on the bus";
            // Also asked of chips that are not chosen: a reader can say "not checked" of a chip
            // only if the bus calls it checkable.
            if (!read->checkable()) result += std::string(strand) + " not checkable ";
            if (read->checked) result += std::string(strand) + " chosen ";
        }
        return result;
    };
    // The page opens with no strand chosen. Pressing service and then activity must move the
    // choice, so the last string no longer holds "service chosen".
    EXPECT_EQ(chosen(), "");
    press(view.get(), "serviceStrandButton");
    EXPECT_EQ(chosen(), "service chosen ");
    press(view.get(), "activityStrandButton");
    EXPECT_EQ(chosen(), "activity chosen ");
    testsupport::saveScreenshotsAtBothSizes(*view, QStringLiteral("bus-cas-strand"));
}

TEST_F(AccessibleOnTheBus, TheChosenInboxFilterStaysChosenWhenPressedAgain) {
    service().on("GET", QStringLiteral("/api/native/dispatch"), ScriptedReply::json(200, inbox));
    auto view = show(NativeWorkspaceTab::toolsInbox, "recordRowButton");
    // The filter buttons share one object name, so the caption tells them apart. The button is
    // looked up afresh at each use and not kept, which stays right if the page builds its buttons
    // anew.
    const auto filter = [&](const QString& caption) -> QAbstractButton* {
        for (auto* button : view->findChildren<QAbstractButton*>(QStringLiteral("filterButton")))
            if (button->isVisible() && button->text() == caption) return button;
        return nullptr;
    };
    // Which filter the bus, the toolkit and the screen (the button's fill) say is chosen, and the
    // rows listed.
    const auto state = [&] {
        // The three sources are written one after another for each caption, so if they disagree,
        // for instance chosen on the bus but not filled, the failed comparison shows which one
        // differs.
        std::string result;
        for (const char* caption : {"ALL", "NEEDS ACTION", "MESSAGES", "GRADES"}) {
            QAbstractButton* button = filter(QString::fromLatin1(caption));
            if (!button) return std::string("no ") + caption;
            const std::optional<atspi::Control> read = atspi::read(button);
            if (!read) return std::string("no ") + caption + " on the bus";
            if (!read->checkable()) result += std::string(caption) + " not checkable; ";
            if (read->checked) result += std::string(caption) + " chosen on the bus; ";
            if (button->isChecked()) result += std::string(caption) + " checked; ";
            // Looks at one pixel, 4 from the left edge at half the height, to stay clear of the
            // caption. A button 32 high is read at (4, 16), and the colour has to equal the accent
            // exactly.
            const QImage look = button->grab().toImage();
            if (look.pixelColor(4, look.height() / 2) == Brand::accent)
                result += std::string(caption) + " filled; ";
        }
        // Rows are listed in the order in which the view holds them, which the expected strings
        // rely on: "Lab report" comes before "Bring your lab book".
        for (QWidget* row : view->findChildren<QWidget*>(QStringLiteral("recordRowButton")))
            if (row->isVisible()) result += text(row->accessibleName()) + "; ";
        return result;
    };
    // The second MESSAGES step is the heart of the test: pressing the chosen filter again must
    // leave the same state. The first ALL step does the same for the filter that is chosen as the
    // page opens.
    const struct {
        const char* press;
        const char* after;
    } steps[] = {
        {"ALL", "ALL chosen on the bus; ALL checked; ALL filled; Lab report; Bring your lab book; "},
        {"MESSAGES", "MESSAGES chosen on the bus; MESSAGES checked; MESSAGES filled; Bring your lab book; "},
        {"MESSAGES", "MESSAGES chosen on the bus; MESSAGES checked; MESSAGES filled; Bring your lab book; "},
        {"ALL", "ALL chosen on the bus; ALL checked; ALL filled; Lab report; Bring your lab book; "},
    };
    ASSERT_EQ(state(), steps[0].after);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.press);
        QAbstractButton* button = filter(QString::fromLatin1(step.press));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(testsupport::focusWhenShown(button));
        testsupport::x11::pressChord({0x20});  // Space, through the X server
        ASSERT_TRUE(waitUntil([&] { return state() == step.after; })) << state();
        // The button is looked up again here, so the focus must be on the one now shown, even if
        // the page replaced its buttons after the press.
        EXPECT_EQ(QApplication::focusWidget(), filter(QString::fromLatin1(step.press)));
    }
}

// Every field of every page, reached by Tab through the X server, is named on the bus, and so is
// whatever below it says it holds the focus: a reader that follows the focus down the tree must
// not end on a nameless pane.
TEST_F(AccessibleOnTheBus, EveryFieldIsNamedWhereverTheFocusIsReadInIt) {
    // The replies for the various pages are scripted together up front; the loop below then just
    // opens one page after another.
    service().on("GET", QStringLiteral("/api/native/reminders"), ScriptedReply::json(200, reminders));
    service().on("GET", QStringLiteral("/api/native/games/lexory"),
                 ScriptedReply::json(200, R"({"date": "2026-12-14", "puzzleNumber": 12, "length": 5,
               "category": "Biology", "hint": "The powerhouse", "guesses": [], "status": "playing",
               "usedHint": false, "maxGuesses": 6})"));
    service().on("POST", QStringLiteral("/api/exam/question"), ScriptedReply::json(200, writtenQuestion));
    service().on("GET", QStringLiteral("/api/cas/projects"), ScriptedReply::json(200, R"({"projects": [
  {"id": "p1", "title": "Robotics league", "strands": ["activity"], "stage": "planning",
   "start_date": "2026-11-01"}]})"));
    service().on("POST", QStringLiteral("/api/feedback"), ScriptedReply::json(200, R"({"reviewId": "rev-1",
  "documentText": "My essay.", "criteria": [{"name": "Knowledge", "score": 3, "score_max": 6,
  "verdict": "developing", "finding": "The argument names the theory.", "suggestion": "Tie each claim."}]})"));
    // Outlives the loop on purpose: the folder and the draft in it are deleted when this object
    // goes out of scope, and the draft editor row still needs the file.
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("essay.pdf"));
    testsupport::writeFile(pdf, "%PDF-1.4 draft");
    const auto none = [](QWidget*) {};
    // Makes the `open` step of a row. The list is copied into the returned function, because the
    // parameter is gone by the time the loop calls it.
    const auto pressing = [](std::vector<const char*> steps) {
        return [steps](QWidget* view) {
            for (const char* step : steps) ASSERT_NO_FATAL_FAILURE(press(view, step));
        };
    };
    // `first` must be there before `open` is run, and `ready` shows that the fields have come.
    // Where a page has its fields from the start, `open` is `none`.
    const struct {
        const char* page;
        NativeWorkspaceTab tab;
        const char* first;
        std::function<void(QWidget*)> open;
        const char* ready;
    } rows[] = {
        {"Today's correction sheet", NativeWorkspaceTab::today, "notRightButton",
         pressing({"notRightButton"}), "correctionEditor"},
        {"CAS log", NativeWorkspaceTab::toolsCAS, "sentenceEditor", none, "sentenceEditor"},
        {"New CAS project", NativeWorkspaceTab::toolsCASProject, "newProjectButton",
         pressing({"newProjectButton"}), "projectNameField"},
        {"Reminders", NativeWorkspaceTab::reminders, "titleField", none, "remindTimeField"},
        {"Add goal", NativeWorkspaceTab::week, "addGoalRow", pressing({"addGoalRow"}), "titleField"},
        {"Study question", NativeWorkspaceTab::study, "subjectCardButton",
         pressing({"subjectCardButton", "paperRowButton", "practiceModeButton", "getQuestionButton"}),
         "answerEditor"},
        {"Lexory", NativeWorkspaceTab::lexory, "guessField", none, "guessField"},
        {"Account", NativeWorkspaceTab::account, "usernameField", none, "usernameField"},
        {"Draft editor", NativeWorkspaceTab::draftEditor, "choosePDFButton",
         [&](QWidget* view) {
             // The answer has to be in place before the press, since choosePDFButton asks for the
             // file at once.
             testsupport::answerNextFileChoice(pdf);
             ASSERT_NO_FATAL_FAILURE(press(view, "choosePDFButton"));
             ASSERT_NO_FATAL_FAILURE(press(view, "reviewButton"));
         },
         "documentTextEditor"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        auto view = show(row.tab, row.first);
        ASSERT_NO_FATAL_FAILURE(row.open(view.get()));
        ASSERT_TRUE(waitUntil([&] { return visible(view.get(), row.ready) != nullptr; })) << row.ready;
        testsupport::settle();
        std::vector<QPointer<QWidget>> fields;
        for (QWidget* widget : view->findChildren<QWidget*>()) {
            const bool field = qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                               qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
                               qobject_cast<QComboBox*>(widget);
            // Keeps the fields that Tab can stop on. The line edit inside a spin box has the spin
            // box as its focus proxy, so it is left out here and the spin box itself is tested.
            if (field && widget->isVisible() && widget->isEnabled() &&
                (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
                fields.emplace_back(widget);
        }
        // Without this, a page on which no field was found would pass with nothing tested.
        EXPECT_FALSE(fields.empty());
        for (const QPointer<QWidget>& field : fields) {
            ASSERT_TRUE(field);
            SCOPED_TRACE(text(field->objectName()));
            // Into the field by Tab, from the control before it.
            ASSERT_TRUE(testsupport::focusWhenShown(field));
            // Steps back out of the field and in again, so that the focus arrives by a real key
            // press and not by the call above.
            testsupport::x11::pressChord({testsupport::x11::keyShiftL, testsupport::x11::keyTab});
            // Waits until the focus has left; otherwise the wait after the second Tab could be met
            // at once by the focus not having moved yet.
            ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != field; }));
            testsupport::x11::pressChord({testsupport::x11::keyTab});
            ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
            testsupport::settle();
            const std::vector<atspi::Focused> chain = atspi::focusedChain();
            ASSERT_FALSE(chain.empty());
            const QString name = QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty());
            // The chain starts at the field and goes down, so its first name must be the one that
            // the toolkit gives the field. What lies below may have another name, but not an empty
            // one.
            EXPECT_EQ(text(chain.front().name), text(name)) << atspi::describe(chain.front());
            for (const atspi::Focused& below : chain)
                EXPECT_FALSE(below.name.isEmpty()) << atspi::describe(below);
        }
        view.reset();
        ASSERT_TRUE(earlierRequestsEnded());
    }
}

}  // namespace
