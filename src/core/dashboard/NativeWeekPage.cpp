/*
 * Shows a week of goals: a progress hero with a strip of days, open goals grouped by day, a
 * foldable list of finished ones, an action panel and a sheet for adding a goal. The frame is
 * built once in the constructor, and after that the model's changed() signal runs redraw() and
 * then updateSheet(). redraw() touches cards and rows only when a key made from the shown content
 * differs, while the busy state and the calendar note are refreshed on every pass. Clicks go to
 * the model, and the page follows its next signal. Goal rows are kept by id and carry the entry's
 * place among entries of that id, so the keyboard focus can follow a goal from one list to the
 * other.
 */
#include "dashboard/NativeWeekPage.h"

#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/KitRows.h"
#include "brand/KitKeep.h"
#include "brand/NativeSheet.h"
#include "brand/Symbols.h"
#include "dashboard/DashboardLabels.h"
#include "dashboard/DashboardPageKit.h"
#include "dashboard/NativeWeekPageModel.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

using Model = NativeWeekPageModel;

QLabel* caption(const QString& text, qreal tracking, QWidget* parent) {
    return dashboardText(text, Brand::monospacedFont(9, QFont::DemiBold, tracking), Brand::muted, parent);
}

// QLocale applies the default locale's upper case rules, which QString::toUpper() does not.
QString subjectCaption(const QString& subject) {
    return QLocale().toUpper(dashboardSubjectLabel(subject, std::nullopt));
}

// The open goal's empty check box.
class CheckBox : public QWidget {
public:
    // Handles no mouse events itself: a plain QWidget leaves a press unaccepted, so a click on the
    // box reaches the row around it.
    explicit CheckBox(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Kit::paintCard(painter, rect(), 3, QColor(), Brand::edge);
    }
};

// Up to three dots, one per goal of the day: accent when done, edge when open.
class GoalDots : public QWidget {
public:
    GoalDots(std::vector<bool> dots, QWidget* parent) : QWidget(parent), m_dots(std::move(dots)) {
        setFixedHeight(5);
        // Room for three dots of 5 with two gaps of 2, which is 19 pixels.
        setMinimumWidth(3 * 5 + 2 * 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The dots are centred as a group. Three dots need 15 + 4 = 19, so in a width of 39 the
        // first starts at x = 10 and the next ones follow at steps of 7. The max() keeps the
        // unsigned size from wrapping below zero when a day has no dots.
        const qreal total = static_cast<qreal>(m_dots.size()) * 5 +
                            static_cast<qreal>(std::max<size_t>(m_dots.size(), 1) - 1) * 2;
        qreal x = (width() - total) / 2;
        for (const bool done : m_dots) {
            painter.setBrush(done ? Brand::accent : Brand::edge);
            painter.drawEllipse(QRectF(x, 0, 5, 5));
            x += 7;
        }
    }

private:
    std::vector<bool> m_dots;
};

}  // namespace

// Members are initialised in the order the class declares them, so m_navigation has to be declared
// before m_model, which is given it here.
NativeWeekPage::NativeWeekPage(std::function<void(const QString&)> onOpenWeb,
                               NativeWorkspaceNavigation* navigation, QWidget* parent)
    : QWidget(parent),
      m_navigation(navigation ? navigation : &NativeWorkspaceNavigation::shared()),
      m_model(new NativeWeekPageModel(std::move(onOpenWeb), m_navigation, this)),
      m_page(new DashboardPage(this)) {
    setObjectName(QStringLiteral("NativeWeekPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
    m_heading = new DashboardHeading(QStringLiteral("Dashboard"), QStringLiteral("Your week"),
                                     QStringLiteral("The remaining work, grouped by the day it belongs to."),
                                     NativeWorkspaceTab::dashboard, m_navigation, this);
    m_page->addRow(m_heading);
    // Has to run before the first redraw(), which uses the holders, rows and labels made here
    // without checking them for null.
    buildBlock();
    connect(m_model, &NativeWeekPageModel::changed, this, [this] {
        redraw();
        updateSheet();
    });
    // Draws the state the model has before a load; the load itself starts in showEvent().
    redraw();
}

NativeWeekPage::~NativeWeekPage() = default;

// Joins what shapes the cards and rows into one text for redraw() to compare. Anything new that a
// goal row shows has to be added here as well, or a change in it alone will leave the old row
// standing.
QString NativeWeekPage::structureKey() const {
    // What the rows show; the busy state and the calendar's answer change the rows in place.
    QStringList parts{m_model->error().value_or(QString()), QString::number(m_model->showingDone())};
    if (const auto& response = m_model->response()) {
        parts << QStringLiteral("r")
              << QStringList(response->subjects.begin(), response->subjects.end()).join(u',')
              << m_model->headline() << m_model->countLine() << m_model->percentText();
        for (const DashboardWeekGoal& goal : response->week.goals)
            parts << goal.id << goal.title << goal.subject << goal.date << QString::number(goal.done);
    }
    // A control character that ordinary text does not hold keeps neighbouring fields apart, so
    // "ab" followed by "c" cannot read the same as "a" followed by "bc".
    return parts.join(QChar(0x1f));
}

// The order of the addWidget() calls is the order on the page: state cards, hero, open goals,
// finished goals, actions and the calendar note. Later passes show and hide these parts but do not
// move them.
void NativeWeekPage::buildBlock() {
    // Every part is made once and shown as the state asks; the goal rows are kept by their id.
    QVBoxLayout* column = m_page->replaceBlock();
    QWidget* block = column->parentWidget();
    // Makes an empty column that starts hidden; syncStates() and syncHero() fill it and decide
    // whether it shows.
    auto holder = [block, column] {
        auto* widget = new QWidget(block);
        auto* inside = new QVBoxLayout(widget);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->setSpacing(24);
        widget->hide();
        column->addWidget(widget);
        return widget;
    };
    m_states = holder();
    m_hero = holder();

    m_agenda = new QWidget(block);
    m_agenda->setObjectName(QStringLiteral("openAgenda"));
    auto* agenda = new QVBoxLayout(m_agenda);
    agenda->setContentsMargins(0, 0, 0, 0);
    agenda->setSpacing(16);
    agenda->addWidget(caption(QStringLiteral("REMAINING"), 0.8, m_agenda));
    // The caption is the one item already in this layout, and the 1 passed here matches it, as the
    // 2 in completedBlock() matches its header and rule.
    m_days = std::make_unique<Kit::KeptRows>(agenda, 1);
    m_agenda->hide();
    column->addWidget(m_agenda);

    column->addWidget(completedBlock(block));
    column->addWidget(actionPanel(block));
    m_calendarNote = dashboardText(QString(), Brand::font(12), Brand::secondary, block);
    m_calendarNote->setObjectName(QStringLiteral("calendarNoteLabel"));
    m_calendarNote->hide();
    column->addWidget(m_calendarNote);
}

// Works in two steps. Cards and rows are synced when the structure key has changed, while
// updateState() runs on every call, so a change of the busy state alone leaves the rows, the tab
// order and the focus as they are.
void NativeWeekPage::redraw() {
    const QString key = structureKey();
    if (key != m_builtKey) {
        m_builtKey = key;
        // Comes before any card or row is added or removed, while the old layout still stands.
        m_page->keepScrollPosition();
        const auto& response = m_model->response();
        // A response with a total of 0 does not count as a week: the hero and both goal lists are
        // then emptied, and syncStates() puts a card in their place.
        const bool week = response && response->week.total > 0;
        syncStates();
        syncHero(week);
        syncGoals(week);
        const bool subjects = response && !response->subjects.empty();
        // The rule goes with the row above it. A week with goals but no subjects keeps the panel
        // with the calendar row alone, and no line is left hanging over it.
        m_addRow->setVisible(subjects);
        m_addRule->setVisible(subjects);
        m_actionPanel->setVisible(week);
        // Collected after syncGoals(), which may have made or removed rows; updateState() goes
        // through this list to set what is busy or disabled.
        m_actions = goalRows();
        m_actions << m_addRow << m_calendarRow;
        chainTabs();
    }
    updateState();
}

// Builds the whole chain again after each change of structure: heading button, state card buttons,
// open goals, the completed header, finished goals, then the two actions.
void NativeWeekPage::chainTabs() {
    // Tab reads the page from the top: rows made later than the actions below them come first.
    QList<QWidget*> order{m_heading->findChild<QAbstractButton*>()};
    for (QAbstractButton* button : m_states->findChildren<QAbstractButton*>()) order << button;
    // goalRows() gives open and finished rows in one list. The object name tells them apart, so
    // the completed header can be put between the two groups.
    const QList<QPointer<QAbstractButton>> rows = goalRows();
    for (const QPointer<QAbstractButton>& row : rows) {
        if (row->objectName() == QLatin1String("goalRow")) order << row;
    }
    order << m_completedHeader;
    for (const QPointer<QAbstractButton>& row : rows) {
        if (row->objectName() != QLatin1String("goalRow")) order << row;
    }
    order << m_addRow << m_calendarRow;
    // The heading may have no button, in which case findChild() gave null, and a null entry has no
    // place in a chain of pairs.
    order.removeAll(nullptr);
    // Linked from front to back, a to b and then b to c, because each call places its second
    // widget right after its first.
    for (qsizetype index = 1; index < order.size(); ++index) QWidget::setTabOrder(order[index - 1], order[index]);
}

// Drops a press while other work is running. m_pressed is set before run(), so an updateState()
// set off by the run already knows which row has to show the work.
void NativeWeekPage::press(QAbstractButton* action, const std::function<void()>& run) {
    if (m_model->busy()) return;
    m_pressed = action;
    run();
}

void NativeWeekPage::updateState() {
    // The pressed action shows the work and keeps the focus; the others wait, disabled.
    const bool busy = m_model->busy();
    // Forgotten once the work ends. Otherwise a later busy spell that did not start in a row, such
    // as adding a goal from the sheet, would show up on the row pressed last.
    if (!busy) m_pressed = nullptr;
    for (const QPointer<QAbstractButton>& action : std::as_const(m_actions)) {
        if (action) BrandKeyboard::setBusy(action, busy && action == m_pressed, !busy);
    }
    // The row's own words say it works while the dates go to the calendar.
    const bool adding = busy && m_pressed == m_calendarRow;
    const QString title = adding ? QStringLiteral("Adding plan dates…") : QStringLiteral("Add plan dates");
    m_calendarTitle->setText(title);
    m_calendarRow->setAccessibleName(title);
    const QString note = m_model->response() ? m_model->calendarNote().value_or(QString()) : QString();
    m_calendarNote->setText(note);
    m_calendarNote->setVisible(!note.isEmpty());
    // The answer to "Add plan dates" shows under the panel: brought into view once.
    if (!note.isEmpty() && note != m_shownCalendarNote) m_page->revealWhenLaidOut(m_calendarNote);
    // An empty note is stored too, so the same words coming back after a pause are brought into
    // view again.
    m_shownCalendarNote = note;
}

void NativeWeekPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Those do not reload; being shown by the program does, every time.
    if (!event->spontaneous()) m_model->load();
}

void NativeWeekPage::syncStates() {
    // The failure, loading and empty cards: made again only when what they say changes.
    const auto& response = m_model->response();
    const QString error = m_model->error().value_or(QString());
    QString kind;
    // The kind is worked out apart from the error. A failure with no response leaves it empty and
    // shows the error card alone, while a failure after an empty week shows the error card above
    // the card for that week. A total of 0 gives "subjects" when none are chosen and "first"
    // otherwise.
    if (!response && !m_model->error()) kind = QStringLiteral("loading");
    else if (response && response->week.total == 0)
        kind = response->subjects.empty() ? QStringLiteral("subjects") : QStringLiteral("first");
    const QString key = error + QChar(0x1f) + kind;
    if (key == m_statesKey) return;
    m_statesKey = key;
    auto* column = static_cast<QVBoxLayout*>(m_states->layout());
    // The old cards are retired rather than deleted on the spot, since a click on one of their own
    // buttons may have led here.
    Kit::retireAll(column);
    if (m_model->error()) {
        column->addWidget(dashboardStateCard(
            QStringLiteral("Week unavailable"), error, QStringLiteral("Try again"),
            [this] { m_model->load(); }, m_states));
    }
    if (kind == QLatin1String("loading")) {
        column->addWidget(new DashboardLoadingRows(m_states));
    } else if (kind == QLatin1String("subjects")) {
        column->addWidget(dashboardStateCard(
            QStringLiteral("Choose subjects first"),
            QStringLiteral("Your week uses your IB subjects to keep goals attached to the right course."),
            QStringLiteral("Choose subjects"), [this] { m_model->show(NativeWorkspaceTab::customization); },
            m_states));
    } else if (kind == QLatin1String("first")) {
        column->addWidget(dashboardStateCard(
            QStringLiteral("Nothing planned yet"),
            QStringLiteral("Add one useful thing. You can keep the week deliberately small."),
            QStringLiteral("Add first goal"), [this] { m_model->openAddSheet(); }, m_states));
    }
    // Relies on retireAll() having taken the old cards out of the layout, so that the count covers
    // the new ones alone.
    m_states->setVisible(column->count() > 0);
}

void NativeWeekPage::syncHero(bool week) {
    // The hero holds no control: it is drawn again whenever its figures change.
    QStringList parts;
    if (week) {
        // A missing pct goes into the key as -1, which keeps it apart from a real 0.
        parts << m_model->headline() << m_model->countLine() << m_model->percentText()
              << QString::number(m_model->response()->week.pct.value_or(-1));
        for (const auto& day : m_model->strip()) {
            parts << day.dateKey << QString::number(day.isToday);
            for (const bool done : day.dots) parts << QString::number(done);
        }
    }
    const QString key = parts.join(QChar(0x1f));
    // Without a week the key is an empty text, so once the hero has been hidden, further calls
    // without a week end here.
    if (key == m_heroKey) return;
    m_heroKey = key;
    Kit::retireAll(m_hero->layout());
    if (week) m_hero->layout()->addWidget(weekHero(m_model->response()->week));
    m_hero->setVisible(week);
}

// Lists the rows in page order: open goals day by day as m_days holds them, then the finished
// ones. The QPointers turn null if a row is deleted later, so a caller that keeps the list, as
// redraw() does in m_actions, has to check each one.
QList<QPointer<QAbstractButton>> NativeWeekPage::goalRows() const {
    QList<QPointer<QAbstractButton>> rows;
    for (const QString& day : m_days->ids()) {
        const auto found = m_dayGoals.find(day);
        if (found == m_dayGoals.end()) continue;
        for (QWidget* item : found->second->rows()) rows << openRow(item);
    }
    for (QWidget* row : m_doneGoals->rows()) rows << qobject_cast<QAbstractButton*>(row);
    rows.removeAll(nullptr);
    return rows;
}

// Looks through the days until one has a row for the id; a goal that is finished or gone gives
// null.
QAbstractButton* NativeWeekPage::openRow(const QString& id) const {
    for (const auto& [day, rows] : m_dayGoals) {
        if (QWidget* item = rows->row(id)) return openRow(item);
    }
    return nullptr;
}

// The row sits directly in the item made by openItem(), so deeper widgets are not searched. Null
// is accepted, which lets callers pass on the result of a failed lookup.
QAbstractButton* NativeWeekPage::openRow(QWidget* item) {
    return item ? item->findChild<QAbstractButton*>(QStringLiteral("goalRow"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

std::optional<DashboardWeekGoal> NativeWeekPage::goalOf(const QAbstractButton* row) const {
    // A row stands for the entry at its place in its list, a repeated id's second entry too.
    const QList<QWidget*> done = m_doneGoals->rows();
    // A finished row is itself the item in its list, so its index leads straight to the entry. The
    // const_cast only satisfies the list's pointer type; the row is not changed.
    if (const qsizetype index = done.indexOf(const_cast<QAbstractButton*>(row)); index >= 0) {
        const auto goals = m_model->completedGoals();
        // The model may already hold a shorter list than the rows on screen. The answer is then
        // empty, and the click handler in makeGoalRow() does nothing.
        if (index < qsizetype(goals.size())) return goals[size_t(index)];
        return std::nullopt;
    }
    for (const auto& day : m_model->agenda()) {
        const auto found = m_dayGoals.find(day.dateKey);
        if (found == m_dayGoals.end()) continue;
        const QList<QWidget*> items = found->second->rows();
        for (qsizetype index = 0; index < items.size(); ++index) {
            // Open rows are wrapped in an item, so the comparison is made on the row inside. With
            // the same id at positions 0 and 1 of a day, the second row gives index 1 and with it
            // the second entry.
            if (openRow(items[index]) == row && index < qsizetype(day.goals.size()))
                return day.goals[size_t(index)];
        }
    }
    return std::nullopt;
}

// Brings both goal lists in line with the model without losing the keyboard focus. Without a week
// both lists are treated as empty, which removes the rows and hides both blocks.
void NativeWeekPage::syncGoals(bool week) {
    const auto days = week ? m_model->agenda() : std::vector<Model::AgendaDay>{};
    const auto done = week ? m_model->completedGoals() : std::vector<DashboardWeekGoal>{};
    const auto doneHas = [&done](const QString& id) {
        return std::any_of(done.begin(), done.end(), [&id](const auto& goal) { return goal.id == id; });
    };
    // The goal whose row has the focus: a tick moves it to the other list, and the focus goes
    // with it (to the folded list's header while its rows are hidden) before the old row goes.
    QAbstractButton* focused = nullptr;
    for (const QPointer<QAbstractButton>& row : goalRows()) {
        if (row && Kit::holdsFocusIn(row)) focused = row;
    }
    // Copied now, because by the time newPlace() uses it the row may be gone or may have been
    // given another entry.
    const QString focusedId = focused ? focused->property("goalId").toString() : QString();
    // Each entry's place among the week's entries of its id, in the service's order, which a tick
    // leaves as it is: its row carries it, so the entry acted on is found again in its new list.
    const auto* goals = week ? &m_model->response()->week.goals : nullptr;
    // Both lists are read by index beside the agenda's and the finished goals, so they depend on
    // the model keeping the service's order inside each list. For a done, a open on Monday and b
    // open on Monday, donePlaces is {0} and Monday's places are {1, 0}.
    std::map<QString, std::vector<qsizetype>> openPlaces;  // by day, in the day's order
    std::vector<qsizetype> donePlaces;
    if (goals) {
        std::map<QString, qsizetype> seen;
        for (const DashboardWeekGoal& goal : *goals) {
            const qsizetype place = seen[goal.id]++;
            if (goal.done)
                donePlaces.push_back(place);
            else
                openPlaces[goal.date].push_back(place);
        }
    }
    const qsizetype focusedPlace = focused ? focused->property("goalPlace").toLongLong() : 0;
    // Finds where the focus should go, and has to be called after the list the goal moved to has
    // been synced. Take id a twice, the first finished and the second, at place 1, just ticked:
    // the first raises doneSeen to 1, then the second matches and asks for the finished row of a
    // at position 1. While that list is folded there is no such row, and the header takes its
    // place.
    const auto newPlace = [&]() -> QWidget* {
        // The focused entry, by its place among its id's entries: its row is the one of its place
        // among that id's entries of the list it is in now, as the rows are kept (a repeated id's
        // second entry has the id's second row there), not the id's first row.
        if (goals) {
            qsizetype seen = 0;
            qsizetype doneSeen = 0;
            std::map<QString, qsizetype> openSeen;  // by day
            for (const DashboardWeekGoal& goal : *goals) {
                if (goal.id != focusedId) continue;
                if (seen++ == focusedPlace) {
                    if (goal.done) {
                        QWidget* row = m_doneGoals->row(focusedId, doneSeen);
                        return row ? row : m_completedHeader.data();
                    }
                    const auto day = m_dayGoals.find(goal.date);
                    // No rows are kept for the entry's day, so there is nothing to hand the focus
                    // to.
                    if (day == m_dayGoals.end()) return nullptr;
                    return openRow(day->second->row(focusedId, openSeen[goal.date]));
                }
                if (goal.done)
                    ++doneSeen;
                else
                    ++openSeen[goal.date];
            }
        }
        // The entry is gone: the id's first entry, if any.
        if (!doneHas(focusedId)) return openRow(focusedId);
        QWidget* row = m_doneGoals->row(focusedId);
        return row ? row : m_completedHeader.data();
    };

    const auto syncOpen = [&] {
        QStringList dayIds;
        for (const auto& day : days) dayIds << day.dateKey;
        // Shown before its rows are synced and hidden after they are gone, so a row that is given
        // the focus lies in a visible parent.
        if (!days.empty()) m_agenda->show();
        m_days->sync(
            dayIds, [this](qsizetype) { return dayGroup(); },
            [&](QWidget* group, qsizetype dayIndex) {
                const auto& day = days[size_t(dayIndex)];
                // The heading and the panel are found by the names dayGroup() gives them and used
                // without a null check, so the names have to match in both places.
                group->findChild<QLabel*>(QStringLiteral("dayHeadingLabel"))->setText(day.heading);
                // A day seen for the first time gets an empty entry from the map, which is then
                // filled with a row keeper tied to the panel of its group.
                auto& rows = m_dayGoals[day.dateKey];
                if (!rows) rows = std::make_unique<Kit::KeptRows>(
                               group->findChild<DashboardPanel*>(QStringLiteral("dayPanel"))->content());
                QStringList ids;
                for (const auto& goal : day.goals) ids << goal.id;
                rows->sync(
                    ids, [this](qsizetype) { return openItem(); },
                    [this, &day, &openPlaces](QWidget* item, qsizetype index) {
                        // A rule between the goals of a day, none above the first.
                        item->findChild<QWidget*>(QStringLiteral("goalRule"))->setVisible(index > 0);
                        const auto& places = openPlaces[day.dateKey];
                        updateGoalRow(openRow(item), day.goals[size_t(index)],
                                      size_t(index) < places.size() ? places[size_t(index)] : 0);
                    });
            });
        // Days that have left the agenda lose their keeper as well. One left behind would still be
        // tied to the old group's panel, and the check for an empty entry above would reuse it
        // when the day came back.
        std::erase_if(m_dayGoals, [&dayIds](const auto& entry) { return !dayIds.contains(entry.first); });
        if (days.empty()) m_agenda->hide();
    };
    const auto syncDone = [&] {
        if (!done.empty()) m_completed->show();
        const QString count = QString::number(done.size()) + QStringLiteral(" finished this week");
        m_completedCount->setText(count);
        m_completedHeader->setAccessibleDescription(count);
        const QString symbol = m_model->showingDone() ? QStringLiteral("minus") : QStringLiteral("plus");
        m_completedSymbol->setPixmap(
            Symbols::pixmap(symbol, 12, Brand::secondary, m_completedSymbol->devicePixelRatioF()));
        QStringList ids;
        // While folded, the list is synced with no ids, which removes its rows; the count above
        // still comes from all the finished goals.
        if (m_model->showingDone()) {
            for (const auto& goal : done) ids << goal.id;
        }
        m_completedRule->setVisible(m_model->showingDone());
        m_doneGoals->sync(
            ids, [this](qsizetype) { return makeGoalRow(true, m_completed); },
            [this, &done, &donePlaces](QWidget* row, qsizetype index) {
                updateGoalRow(qobject_cast<QAbstractButton*>(row), done[size_t(index)],
                              size_t(index) < donePlaces.size() ? donePlaces[size_t(index)] : 0);
            });
        if (done.empty()) m_completed->hide();
    };
    const auto handFocus = [&] {
        QWidget* to = newPlace();
        // A row kept for the entry still waits as the others did while the tick ran, which has
        // ended (the rows are brought up to date after this): it takes the focus now.
        if (to && to != focused && !m_model->busy() && Kit::holdsFocusIn(focused)) to->setEnabled(true);
        Kit::handFocus(focused, to);
    };
    // The list that may receive the goal is synced first, then the focus moves, and the list that
    // loses the row comes last. A ticked open goal therefore needs the finished list first, and an
    // unticked one needs the open list first.
    if (focused && focused->objectName() == QLatin1String("goalRow")) {
        syncDone();
        handFocus();
        syncOpen();
    } else {
        syncOpen();
        if (focused) handFocus();
        syncDone();
    }
}

// Filled once and not updated in place: syncHero() replaces the whole panel when a figure changes.
// It is made without a parent and gets one when syncHero() adds it to the hero's layout.
QWidget* NativeWeekPage::weekHero(const DashboardWeek& week) {
    auto* panel = new DashboardPanel;
    panel->setObjectName(QStringLiteral("heroPanel"));
    auto* column = panel->content();
    column->setSpacing(14);
    auto* top = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* headline =
        dashboardText(m_model->headline(), Brand::font(30, QFont::DemiBold), Brand::bright, panel);
    headline->setObjectName(QStringLiteral("headlineLabel"));
    texts->addWidget(headline);
    texts->addWidget(dashboardText(m_model->countLine(), Brand::font(12), Brand::secondary, panel));
    top->addLayout(texts);
    top->addStretch(1);
    auto* percent = dashboardText(m_model->percentText(), Brand::monospacedFont(14, QFont::DemiBold),
                                  Brand::bright, panel);
    percent->setObjectName(QStringLiteral("percentLabel"));
    top->addWidget(percent, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addWidget(new DashboardProgressBar(week.pct, panel));
    column->addWidget(weekStrip());
    return panel;
}

QWidget* NativeWeekPage::weekStrip() {
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("weekStrip"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const auto& day : m_model->strip()) {
        auto* cell = new QWidget(strip);
        cell->setObjectName(QStringLiteral("dayCell"));
        cell->setProperty("dateKey", day.dateKey);
        if (day.isToday) Brand::fillBackground(cell, Brand::withAlpha(Brand::active, 0.8));
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(6);
        column->addWidget(
            dashboardText(day.weekday, Brand::monospacedFont(9, QFont::DemiBold), Brand::muted, cell), 0,
            Qt::AlignHCenter);
        column->addWidget(
            dashboardText(day.dayNumber, Brand::monospacedFont(11, QFont::Medium), Brand::body, cell), 0,
            Qt::AlignHCenter);
        column->addWidget(new GoalDots(day.dots, cell), 0, Qt::AlignHCenter);
        // Every cell has the same stretch, so the days share the width evenly.
        row->addWidget(cell, 1);
    }
    return strip;
}

// Makes the empty frame of a day. syncGoals() then sets the heading and fills the panel, and does
// so again whenever the group is kept for a later pass.
QWidget* NativeWeekPage::dayGroup() {
    auto* group = new QWidget(m_agenda);
    group->setObjectName(QStringLiteral("agendaDay"));
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = caption(QString(), 0.6, group);
    heading->setObjectName(QStringLiteral("dayHeadingLabel"));
    column->addWidget(heading);
    column->addSpacing(8);
    auto* panel = new DashboardPanel(group);
    panel->setObjectName(QStringLiteral("dayPanel"));
    // The vertical margin is small because each open row brings 10 pixels of its own above and
    // below.
    panel->content()->setContentsMargins(20, 4, 20, 4);
    column->addWidget(panel);
    return group;
}

QWidget* NativeWeekPage::openItem() {
    // The row with the rule that parts it from the goal above, so both come and go together.
    auto* item = new QWidget;
    item->setObjectName(QStringLiteral("goalItem"));
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* rule = dashboardHairline(item);
    rule->setObjectName(QStringLiteral("goalRule"));
    column->addWidget(rule);
    column->addWidget(makeGoalRow(false, item));
    return item;
}

// Builds the row without texts, which updateGoalRow() sets. The look for open or finished is fixed
// when the row is made, so a goal that changes its state gets a row in the other list instead of a
// restyled one.
QAbstractButton* NativeWeekPage::makeGoalRow(bool completed, QWidget* parent) {
    auto* row = new DashboardTapArea(false, 0, parent);
    row->setObjectName(completed ? QStringLiteral("completedGoalRow") : QStringLiteral("goalRow"));
    // Read as a check box that says whether the goal is done.
    row->setCheckable(true);
    row->setChecked(completed);
    auto* line = new QHBoxLayout;
    line->setSpacing(completed ? 10 : 14);
    line->setContentsMargins(0, completed ? 6 : 10, 0, completed ? 6 : 10);
    if (completed)
        line->addWidget(dashboardSymbol(QStringLiteral("checkmark.square.fill"), 16, Brand::accent, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(completed ? 2 : 3);
    auto* subject = dashboardText(
        QString(), Brand::monospacedFont(9, completed ? QFont::Medium : QFont::DemiBold, completed ? 0 : 0.5),
        Brand::muted, row);
    subject->setObjectName(QStringLiteral("goalSubjectLabel"));
    texts->addWidget(subject);
    QFont titleFont = completed ? Brand::font(12) : Brand::font(13, QFont::Medium);
    titleFont.setStrikeOut(completed);
    auto* title = dashboardText(QString(), titleFont, completed ? Brand::secondary : Brand::bright, row);
    title->setObjectName(QStringLiteral("goalTitleLabel"));
    title->setWordWrap(true);
    texts->addWidget(title);
    line->addLayout(texts, 1);
    if (!completed) line->addWidget(new CheckBox(row));
    row->content()->addLayout(line);
    // The goal is looked up at the moment of the click and not captured here, because a kept row
    // can be given another entry by a later sync. press() leaves the click without effect while
    // the model is busy.
    connect(row, &DashboardTapArea::clicked, this, [this, row] {
        press(row, [this, row] {
            if (const auto target = goalOf(row)) m_model->toggle(*target);
        });
    });
    return row;
}

// Accepts null, since the lookups and casts that lead here can fail. It runs for kept and new rows
// alike, so everything that depends on the goal has to be set here and not in makeGoalRow().
void NativeWeekPage::updateGoalRow(QAbstractButton* row, const DashboardWeekGoal& target, qsizetype place) {
    if (!row) return;
    // syncGoals() reads both properties back from the focused row to find the same entry again
    // after a change.
    row->setProperty("goalId", target.id);
    row->setProperty("goalPlace", qlonglong(place));
    row->findChild<QLabel*>(QStringLiteral("goalSubjectLabel"))->setText(subjectCaption(target.subject));
    row->findChild<QLabel*>(QStringLiteral("goalTitleLabel"))->setText(target.title);
    row->setAccessibleName(target.title);
    // A checkable button flips its own mark on a click, so the mark is set again from the goal's
    // data.
    row->setChecked(target.done);
}

// The header with its count stays in view while the list is folded, which also gives the focus a
// place to go when a ticked goal's row is not shown.
QWidget* NativeWeekPage::completedBlock(QWidget* parent) {
    m_completed = new DashboardPanel(parent);
    m_completed->setObjectName(QStringLiteral("completedPanel"));
    auto* column = m_completed->content();
    column->setSpacing(10);
    auto* header = new DashboardTapArea(false, 0, m_completed);
    header->setObjectName(QStringLiteral("completedHeader"));
    header->setAccessibleName(QStringLiteral("Completed"));
    auto* line = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(caption(QStringLiteral("COMPLETED"), 0.6, header));
    m_completedCount = dashboardText(QString(), Brand::font(12), Brand::secondary, header);
    texts->addWidget(m_completedCount);
    line->addLayout(texts);
    line->addStretch(1);
    m_completedSymbol = dashboardSymbol(QStringLiteral("plus"), 12, Brand::secondary, header);
    line->addWidget(m_completedSymbol);
    header->content()->addLayout(line);
    // Does not go through press(), and the header is not in m_actions, so the list can be folded
    // and opened while other work is running.
    connect(header, &DashboardTapArea::clicked, this, [this] { m_model->toggleShowingDone(); });
    column->addWidget(header);
    m_completedHeader = header;
    m_completedRule = dashboardHairline(m_completed);
    column->addWidget(m_completedRule);
    m_doneGoals = std::make_unique<Kit::KeptRows>(column, 2);
    m_completed->hide();
    return m_completed;
}

// Builds both rows once. redraw() decides whether the panel and the add row show, and
// updateState() changes the words of the calendar row.
QWidget* NativeWeekPage::actionPanel(QWidget* parent) {
    m_actionPanel = new DashboardPanel(parent);
    auto* panel = m_actionPanel;
    panel->setObjectName(QStringLiteral("actionPanel"));
    panel->content()->setContentsMargins(20, 0, 20, 0);
    auto actionRow = [panel](const QString& icon, const QString& title, const QString& body,
                             const QString& name) {
        auto* row = new DashboardTapArea(false, 0, panel);
        row->setObjectName(name);
        row->setAccessibleName(title);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 12, 0, 12);
        line->setSpacing(12);
        auto* iconLabel = dashboardSymbol(icon, 16, Brand::body, row);
        // A fixed width lines up the titles of both rows, however wide their symbols are.
        iconLabel->setFixedWidth(24);
        iconLabel->setAlignment(Qt::AlignCenter);
        line->addWidget(iconLabel);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* heading = dashboardText(title, Brand::font(13, QFont::DemiBold), Brand::bright, row);
        // The calendar row's title is found again by this name below, so that updateState() can
        // change its words.
        heading->setObjectName(QStringLiteral("actionTitleLabel"));
        texts->addWidget(heading);
        texts->addWidget(dashboardText(body, Brand::font(11), Brand::secondary, row));
        line->addLayout(texts, 1);
        line->addWidget(dashboardSymbol(QStringLiteral("arrow.right"), 10, Brand::muted, row));
        row->content()->addLayout(line);
        return row;
    };
    m_addRow = actionRow(QStringLiteral("plus"), QStringLiteral("Add a goal"),
                         QStringLiteral("Put one more useful thing into this week."), QStringLiteral("addGoalRow"));
    // Called without press(), so opening the sheet does not mark this row as the one at work.
    connect(m_addRow, &DashboardTapArea::clicked, this, [this] { m_model->openAddSheet(); });
    panel->content()->addWidget(m_addRow);
    m_addRule = dashboardHairline(panel);
    panel->content()->addWidget(m_addRule);
    m_calendarRow = actionRow(QStringLiteral("calendar.badge.plus"), QStringLiteral("Add plan dates"),
                              QStringLiteral("Send remaining plan dates to your calendar app."),
                              QStringLiteral("addPlanDatesRow"));
    m_calendarTitle = m_calendarRow->findChild<QLabel*>(QStringLiteral("actionTitleLabel"));
    // Going through press() makes this row m_pressed, which is how updateState() knows to show
    // "Adding plan dates…" here and not during other work.
    connect(m_calendarRow, &DashboardTapArea::clicked, this,
            [this] { press(m_calendarRow, [this] { m_model->addToCalendar(); }); });
    panel->content()->addWidget(m_calendarRow);
    panel->hide();
    return panel;
}

// Runs after each change of the model. The sheet is built when it is first asked for, and later
// passes only adjust its picker, field and button, so the typed text and the focus stay while it
// is open.
void NativeWeekPage::updateSheet() {
    if (!m_model->showingAdd()) {
        // Its own Cancel or Escape may be what closes it: gone once that event has ended.
        Kit::retire(m_sheet);
        m_sheet = nullptr;
        return;
    }
    if (!m_sheet) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("addGoalSheet"));
        content->setFixedWidth(440);
        Brand::fillBackground(content, Brand::ground);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        column->addWidget(dashboardText(QStringLiteral("Add one thing"), Brand::font(24, QFont::DemiBold),
                                        Brand::bright, content));
        auto* line =
            dashboardText(QStringLiteral("Keep it concrete enough that you can mark it done this week."),
                          Brand::font(12), Brand::secondary, content);
        line->setWordWrap(true);
        column->addWidget(line);
        // Without a response there are no subjects to offer and no picker is made, which is why
        // the code at the end checks m_subjectPicker.
        if (m_model->response()) {
            auto* picker = new QComboBox(content);
            picker->setObjectName(QStringLiteral("subjectPicker"));
            picker->setAccessibleName(QStringLiteral("Subject"));
            // The default look is a light box on the dark sheet; match the outlined field instead.
            picker->setStyleSheet(
                QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3;"
                               " border-radius: 5px; padding: 6px 10px; }"
                               "QComboBox QAbstractItemView { background: %1; color: %2;"
                               " selection-background-color: %4; }")
                    .arg(Brand::card.name(), Brand::bright.name(), Brand::edge.name(), Brand::active.name()));
            picker->setFont(Brand::font(13));
            for (const QString& key : m_model->response()->subjects)
                picker->addItem(dashboardSubjectLabel(key, std::nullopt), key);
            // Connected after the items are in: a combo box selects its first item by itself when
            // it is filled, and that would otherwise overwrite the subject the model has selected.
            connect(picker, &QComboBox::currentIndexChanged, this, [this, picker](int index) {
                if (index >= 0) m_model->setSelectedSubject(picker->itemData(index).toString());
            });
            column->addWidget(picker);
            m_subjectPicker = picker;
        }
        auto* field = new QLineEdit(content);
        field->setObjectName(QStringLiteral("titleField"));
        field->setPlaceholderText(QStringLiteral("What needs doing?"));
        field->setAccessibleName(field->placeholderText());
        BrandOutlinedFieldStyle::apply(field);
        field->setText(m_model->newTitle());
        // textEdited is sent for the user's typing and not for setText(), so the update at the end
        // of updateSheet() does not come back to the model as an edit.
        connect(field, &QLineEdit::textEdited, this,
                [this](const QString& text) { m_model->setNewTitle(text); });
        column->addWidget(field);
        m_titleField = field;
        auto* buttons = new QHBoxLayout;
        auto* cancel = dashboardGhostButton(QStringLiteral("Cancel"), content);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        connect(cancel, &QPushButton::clicked, this, [this] { m_model->closeAddSheet(); });
        buttons->addWidget(cancel);
        buttons->addStretch(1);
        auto* add = dashboardPrimaryButton(QStringLiteral("Add"), content);
        add->setObjectName(QStringLiteral("addButton"));
        connect(add, &QPushButton::clicked, this, [this] { m_model->addGoal(); });
        buttons->addWidget(add);
        m_addButton = add;
        column->addLayout(buttons);
        m_sheet = new NativeSheet(content, this);
        // Dismissing the sheet tells the model first; the sheet is then retired here once the
        // model no longer asks for it.
        connect(m_sheet, &NativeSheet::dismissedByUser, this, [this] { m_model->closeAddSheet(); });
        m_sheet->show();
        field->setFocus();
    }
    if (m_subjectPicker) {
        // The key is stored as item data, so the search does not depend on the label shown. A
        // subject that is not in the list gives -1, which clears the picker, and the handler above
        // ignores that index.
        const int index = m_subjectPicker->findData(m_model->selectedSubject());
        if (index != m_subjectPicker->currentIndex()) m_subjectPicker->setCurrentIndex(index);
    }
    // Set only when the texts differ, because setText() moves the cursor to the end, which would
    // disturb someone typing in the middle.
    if (m_titleField && m_titleField->text() != m_model->newTitle())
        m_titleField->setText(m_model->newTitle());
    if (m_addButton) {
        m_addButton->setText(m_model->busy() ? QStringLiteral("Adding\u2026") : QStringLiteral("Add"));
        BrandKeyboard::setBusy(m_addButton, m_model->busy(), m_model->canAdd());
    }
}
