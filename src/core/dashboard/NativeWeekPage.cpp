#include "dashboard/NativeWeekPage.h"

#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/KitRows.h"
#include "brand/NativeSheet.h"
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

#include <utility>

namespace {

using Model = NativeWeekPageModel;

QLabel* caption(const QString& text, qreal tracking, QWidget* parent) {
    return dashboardText(text, Brand::monospacedFont(9, QFont::DemiBold, tracking), Brand::muted, parent);
}

QString subjectCaption(const QString& subject) {
    return QLocale().toUpper(dashboardSubjectLabel(subject, std::nullopt));
}

// The open goal's empty check box.
class CheckBox : public QWidget {
public:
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
        setMinimumWidth(3 * 5 + 2 * 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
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
    m_page->addRow(
        new DashboardHeading(QStringLiteral("Dashboard"), QStringLiteral("Your week"),
                             QStringLiteral("The remaining work, grouped by the day it belongs to."),
                             NativeWorkspaceTab::dashboard, m_navigation, this));
    connect(m_model, &NativeWeekPageModel::changed, this, [this] {
        redraw();
        updateSheet();
    });
    redraw();
}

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
    return parts.join(QChar(0x1f));
}

void NativeWeekPage::redraw() {
    const QString key = structureKey();
    if (key != m_builtKey) {
        m_builtKey = key;
        rebuild();
    }
    updateState();
}

void NativeWeekPage::press(QAbstractButton* action, const std::function<void()>& run) {
    if (m_model->busy()) return;
    m_pressed = action;
    run();
}

void NativeWeekPage::updateState() {
    // The pressed action shows the work and keeps the focus; the others wait, disabled.
    const bool busy = m_model->busy();
    if (!busy) m_pressed = nullptr;
    for (const QPointer<QAbstractButton>& action : std::as_const(m_actions)) {
        if (action) BrandKeyboard::setBusy(action, busy && action == m_pressed, !busy);
    }
    if (m_calendarTitle) {
        // The row's own words say it works while the dates go to the calendar.
        const bool adding = busy && m_pressed && m_calendarTitle->parentWidget() == m_pressed;
        const QString title =
            adding ? QStringLiteral("Adding plan dates…") : QStringLiteral("Add plan dates");
        m_calendarTitle->setText(title);
        m_calendarTitle->parentWidget()->setAccessibleName(title);
    }
    const QString note = m_model->calendarNote().value_or(QString());
    if (m_calendarNote) {
        m_calendarNote->setText(note);
        m_calendarNote->setVisible(!note.isEmpty());
        // The answer to "Add plan dates" shows under the panel: brought into view once.
        if (!note.isEmpty() && note != m_shownCalendarNote) m_page->revealWhenLaidOut(m_calendarNote);
    }
    m_shownCalendarNote = note;
}

void NativeWeekPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) m_model->load();
}

void NativeWeekPage::rebuild() {
    QVBoxLayout* column = m_page->replaceBlock();
    m_actions.clear();
    m_calendarNote = nullptr;
    m_calendarTitle = nullptr;
    QWidget* block = column->parentWidget();
    const auto& response = m_model->response();
    if (m_model->error()) {
        column->addWidget(dashboardStateCard(
            QStringLiteral("Week unavailable"), *m_model->error(), QStringLiteral("Try again"),
            [this] { m_model->load(); }, block));
    }
    if (!response && !m_model->error()) {
        column->addWidget(new DashboardLoadingRows(block));
    } else if (response) {
        if (response->week.total == 0) {
            if (response->subjects.empty()) {
                column->addWidget(dashboardStateCard(
                    QStringLiteral("Choose subjects first"),
                    QStringLiteral(
                        "Your week uses your IB subjects to keep goals attached to the right course."),
                    QStringLiteral("Choose subjects"),
                    [this] { m_model->show(NativeWorkspaceTab::customization); }, block));
            } else {
                column->addWidget(dashboardStateCard(
                    QStringLiteral("Nothing planned yet"),
                    QStringLiteral("Add one useful thing. You can keep the week deliberately small."),
                    QStringLiteral("Add first goal"), [this] { m_model->openAddSheet(); }, block));
            }
        } else {
            column->addWidget(weekHero(response->week));
            if (QWidget* agenda = openAgenda()) column->addWidget(agenda);
            if (QWidget* completed = completedBlock()) column->addWidget(completed);
            column->addWidget(actionPanel());
        }
        m_calendarNote = dashboardText(QString(), Brand::font(12), Brand::secondary, block);
        m_calendarNote->setObjectName(QStringLiteral("calendarNoteLabel"));
        m_calendarNote->hide();
        column->addWidget(m_calendarNote);
    }
}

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
        row->addWidget(cell, 1);
    }
    return strip;
}

QWidget* NativeWeekPage::goalRow(const DashboardWeekGoal& goal, bool completed, QWidget* parent) {
    auto* row = new DashboardTapArea(false, 0, parent);
    row->setObjectName(completed ? QStringLiteral("completedGoalRow") : QStringLiteral("goalRow"));
    row->setProperty("goalId", goal.id);
    row->setAccessibleName(goal.title);
    // Read as a check box that says whether the goal is done.
    row->setCheckable(true);
    row->setChecked(completed);
    m_actions.append(row);
    auto* line = new QHBoxLayout;
    line->setSpacing(completed ? 10 : 14);
    line->setContentsMargins(0, completed ? 6 : 10, 0, completed ? 6 : 10);
    if (completed)
        line->addWidget(dashboardSymbol(QStringLiteral("checkmark.square.fill"), 16, Brand::accent, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(completed ? 2 : 3);
    texts->addWidget(dashboardText(
        subjectCaption(goal.subject),
        Brand::monospacedFont(9, completed ? QFont::Medium : QFont::DemiBold, completed ? 0 : 0.5),
        Brand::muted, row));
    QFont titleFont = completed ? Brand::font(12) : Brand::font(13, QFont::Medium);
    titleFont.setStrikeOut(completed);
    auto* title = dashboardText(goal.title, titleFont, completed ? Brand::secondary : Brand::bright, row);
    title->setWordWrap(true);
    texts->addWidget(title);
    line->addLayout(texts, 1);
    if (!completed) line->addWidget(new CheckBox(row));
    row->content()->addLayout(line);
    const DashboardWeekGoal target = goal;
    connect(row, &DashboardTapArea::clicked, this,
            [this, row, target] { press(row, [this, target] { m_model->toggle(target); }); });
    return row;
}

QWidget* NativeWeekPage::openAgenda() {
    const auto days = m_model->agenda();
    if (days.empty()) return nullptr;
    auto* agenda = new QWidget;
    agenda->setObjectName(QStringLiteral("openAgenda"));
    auto* column = new QVBoxLayout(agenda);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(caption(QStringLiteral("REMAINING"), 0.8, agenda));
    for (const auto& day : days) {
        auto* group = new QVBoxLayout;
        group->setSpacing(0);
        auto* heading = caption(day.heading, 0.6, agenda);
        heading->setObjectName(QStringLiteral("dayHeadingLabel"));
        group->addWidget(heading);
        group->addSpacing(8);
        auto* panel = new DashboardPanel(agenda);
        panel->content()->setContentsMargins(20, 4, 20, 4);
        for (size_t i = 0; i < day.goals.size(); ++i) {
            panel->content()->addWidget(goalRow(day.goals[i], false, panel));
            if (i + 1 < day.goals.size()) panel->content()->addWidget(dashboardHairline(panel));
        }
        group->addWidget(panel);
        column->addLayout(group);
    }
    return agenda;
}

QWidget* NativeWeekPage::completedBlock() {
    const auto goals = m_model->completedGoals();
    if (goals.empty()) return nullptr;
    auto* panel = new DashboardPanel;
    panel->setObjectName(QStringLiteral("completedPanel"));
    auto* column = panel->content();
    column->setSpacing(10);
    auto* header = new DashboardTapArea(false, 0, panel);
    header->setObjectName(QStringLiteral("completedHeader"));
    header->setAccessibleName(QStringLiteral("Completed"));
    header->setAccessibleDescription(QString::number(goals.size()) + QStringLiteral(" finished this week"));
    auto* line = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(caption(QStringLiteral("COMPLETED"), 0.6, header));
    texts->addWidget(dashboardText(QString::number(goals.size()) + QStringLiteral(" finished this week"),
                                   Brand::font(12), Brand::secondary, header));
    line->addLayout(texts);
    line->addStretch(1);
    line->addWidget(dashboardSymbol(m_model->showingDone() ? QStringLiteral("minus") : QStringLiteral("plus"),
                                    12, Brand::secondary, header));
    header->content()->addLayout(line);
    connect(header, &DashboardTapArea::clicked, this, [this] { m_model->toggleShowingDone(); });
    column->addWidget(header);
    if (m_model->showingDone()) {
        column->addWidget(dashboardHairline(panel));
        for (const auto& goal : goals) column->addWidget(goalRow(goal, true, panel));
    }
    return panel;
}

QWidget* NativeWeekPage::actionPanel() {
    auto* panel = new DashboardPanel;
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
        iconLabel->setFixedWidth(24);
        iconLabel->setAlignment(Qt::AlignCenter);
        line->addWidget(iconLabel);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* heading = dashboardText(title, Brand::font(13, QFont::DemiBold), Brand::bright, row);
        heading->setObjectName(QStringLiteral("actionTitleLabel"));
        texts->addWidget(heading);
        texts->addWidget(dashboardText(body, Brand::font(11), Brand::secondary, row));
        line->addLayout(texts, 1);
        line->addWidget(dashboardSymbol(QStringLiteral("arrow.right"), 10, Brand::muted, row));
        row->content()->addLayout(line);
        return row;
    };
    if (!m_model->response()->subjects.empty()) {
        auto* add = actionRow(QStringLiteral("plus"), QStringLiteral("Add a goal"),
                              QStringLiteral("Put one more useful thing into this week."),
                              QStringLiteral("addGoalRow"));
        connect(add, &DashboardTapArea::clicked, this, [this] { m_model->openAddSheet(); });
        m_actions.append(add);
        panel->content()->addWidget(add);
        panel->content()->addWidget(dashboardHairline(panel));
    }
    auto* calendar = actionRow(QStringLiteral("calendar.badge.plus"), QStringLiteral("Add plan dates"),
                               QStringLiteral("Send remaining plan dates to your calendar app."),
                               QStringLiteral("addPlanDatesRow"));
    m_actions.append(calendar);
    m_calendarTitle = calendar->findChild<QLabel*>(QStringLiteral("actionTitleLabel"));
    connect(calendar, &DashboardTapArea::clicked, this,
            [this, calendar] { press(calendar, [this] { m_model->addToCalendar(); }); });
    panel->content()->addWidget(calendar);
    return panel;
}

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
        connect(m_sheet, &NativeSheet::dismissedByUser, this, [this] { m_model->closeAddSheet(); });
        m_sheet->show();
        field->setFocus();
    }
    if (m_subjectPicker) {
        const int index = m_subjectPicker->findData(m_model->selectedSubject());
        if (index != m_subjectPicker->currentIndex()) m_subjectPicker->setCurrentIndex(index);
    }
    if (m_titleField && m_titleField->text() != m_model->newTitle())
        m_titleField->setText(m_model->newTitle());
    if (m_addButton) {
        m_addButton->setText(m_model->busy() ? QStringLiteral("Adding\u2026") : QStringLiteral("Add"));
        BrandKeyboard::setBusy(m_addButton, m_model->busy(), m_model->canAdd());
    }
}
