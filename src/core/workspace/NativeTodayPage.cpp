/*
 * Draws the today tab from NativeTodayPageModel and sends clicks back to it. Each changed() signal
 * leads to a queued render(), which clears the column and builds its rows anew, so widgets in
 * those rows must not be kept across renders. The sheets are brought in line at the end of a
 * render, and the correction sheet also follows a signal of its own. Page state that outlasts a
 * render lives in the model or in this class's flags.
 */
#include "workspace/NativeTodayPage.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/NativePageKit.h"
#include "workspace/NativeTodayPageModel.h"
#include "workspace/NativeWorkspaceNavigation.h"
#include "workspace/TodayWidgets.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

using todayui::mono;
using todayui::styledButton;
using todayui::symbol;
using todayui::SymbolTile;

// The column has to exist before render() runs. That first render shows the model's initial state,
// as loading waits for the show event.
NativeTodayPage::NativeTodayPage(NativeWorkspaceNavigation& navigation,
                                 std::function<void(const QString&)> onOpenWeb, QWidget* parent)
    : QWidget(parent), m_model(new NativeTodayPageModel(navigation, std::move(onOpenWeb), this)) {
    setObjectName(QStringLiteral("todayPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_column = new NativePageColumn(900, 32, 22, this);
    layout->addWidget(m_column);
    connect(m_model, &NativeTodayPageModel::changed, this, &NativeTodayPage::scheduleRender);
    // Whoever waits for the page's load (the page table's tests) reads this.
    connect(m_model, &NativeTodayPageModel::changed, this,
            [this] { setProperty("loading", m_model->isLoading()); });
    // Typing in the correction note touches the sheet only.
    connect(m_model, &NativeTodayPageModel::correctionChanged, this, &NativeTodayPage::syncCorrectionSheet);
    render();
}

void NativeTodayPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each appearance settles a work context left open, then loads the day.
    if (m_appeared) return;
    // Set before the load starts, so a further show event finds the flag and does not start a
    // second load.
    m_appeared = true;
    m_model->reconcileAndLoad();
}

// Folds a burst of changes into one render: three signals in one handler queue one call. The queue
// also lets a click handler finish before the row holding its button is cleared. With this as the
// context, Qt drops the call if the page is destroyed first.
void NativeTodayPage::scheduleRender() {
    if (m_renderPending) return;
    m_renderPending = true;
    QMetaObject::invokeMethod(
        this, [this] { render(); }, Qt::QueuedConnection);
}

void NativeTodayPage::render() {
    // Reset before anything is built, so a change raised during the render queues another one.
    m_renderPending = false;
    m_column->clearRows();
    const auto& day = m_model->model();
    m_column->addRow(headingRow());
    if (day && day->dayState) m_column->addRow(daySummary(*day->dayState));
    if (const auto notice = m_model->stateNotice())
        m_column->addRow(new NativeTodayNotice(notice->title, notice->message, m_column));
    m_column->addRow(stateContent());
    // The quick win fills in for a missing mission and stays hidden when there is one.
    if (day && day->quickWin && !day->mission) m_column->addRow(quickWinCard(*day->quickWin));

    syncCorrectionSheet();
    syncCeremonySheet();
    // The model may go on asking for the importer over several renders; m_importerOpen keeps a
    // later one from presenting it again.
    if (m_model->showingFileImporter() && !m_importerOpen) presentImporter();
}

QWidget* NativeTodayPage::headingRow() {
    auto* row = new QWidget(m_column);
    row->setObjectName(QStringLiteral("headingRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // The heading takes the row's width so its subtitle stays on one line.
    layout->addWidget(new NativePageHeading(QStringLiteral("Today"),
                                            QStringLiteral("One useful next step for your IB work."), row),
                      1, Qt::AlignTop);
    auto* refresh = styledButton(QStringLiteral("Refresh"), BrandGhostButtonStyle::shared(), row,
                                 QStringLiteral("refreshButton"));
    refresh->setIcon(symbol("arrow.clockwise", 13, Brand::bright, this));
    refresh->setIconSize(QSize(13, 13));
    // Disabled while loading or busy, so this button cannot add an overlapping load. Since
    // changed() rebuilds the row, the state is computed afresh each time.
    refresh->setEnabled(!m_model->isLoading() && !m_model->busy());
    connect(refresh, &QPushButton::clicked, m_model, [model = m_model] { model->load(); });
    layout->addWidget(refresh, 0, Qt::AlignTop);
    return row;
}

QWidget* NativeTodayPage::daySummary(const NativeDayState& day) {
    auto* panel = new NativePanel(m_column);
    panel->setObjectName(QStringLiteral("daySummaryPanel"));
    panel->body()->setContentsMargins(18, 18, 18, 18);
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    row->addWidget(new NativeMetric(QString::number(day.streak), QStringLiteral("DAY STREAK"), panel));
    row->addWidget(
        new NativeMetric(QStringLiteral("%1/%2").arg(day.momentum.completed).arg(day.momentum.ofLast),
                         QStringLiteral("RECENT DAYS"), panel));
    row->addWidget(
        new NativeMetric(QStringLiteral("%1/%2").arg(day.weeklySprint.completed).arg(day.weeklySprint.target),
                         QStringLiteral("WEEKLY SPRINT"), panel));
    // Secured wins when both flags are set, and with neither the badge is left out altogether
    // instead of taking up room as an empty label.
    const QString badge = day.secured       ? QStringLiteral("TODAY SECURED")
                          : day.isProtected ? QStringLiteral("PROTECTED")
                                            : QString();
    if (!badge.isEmpty())
        row->addWidget(Kit::label(badge, mono(10), Brand::success, panel, QStringLiteral("dayBadgeLabel")), 0,
                       Qt::AlignVCenter);
    // Takes the spare width, which keeps the figures on the left and the reminder button on the
    // right.
    row->addStretch(1);
    auto* reminder = styledButton(QStringLiteral("Add reminder"), BrandGhostButtonStyle::shared(), panel,
                                  QStringLiteral("addReminderButton"));
    connect(reminder, &QPushButton::clicked, m_model,
            [model = m_model] { model->openNativePath(QStringLiteral("/reminders")); });
    row->addWidget(reminder, 0, Qt::AlignVCenter);
    panel->body()->addLayout(row);
    return panel;
}

QWidget* NativeTodayPage::quickWinCard(const NativeQuickWin& quickWin) {
    auto* panel = new NativePanel(m_column);
    panel->setObjectName(QStringLiteral("quickWinPanel"));
    panel->body()->setContentsMargins(18, 18, 18, 18);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(new SymbolTile("note.text", 20, 48, false, panel), 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(
        Kit::label(QStringLiteral("QUICK WIN"), mono(9, QFont::DemiBold, 0.9), Brand::muted, panel));
    text->addWidget(Kit::label(quickWin.title, Brand::font(17, QFont::DemiBold), Brand::bright, panel,
                               QStringLiteral("quickWinTitleLabel")));
    text->addWidget(Kit::label(quickWin.action, Brand::font(12), Brand::secondary, panel));
    row->addLayout(text, 1);
    row->addWidget(
        Kit::label(QStringLiteral("%1 MIN").arg(quickWin.estMinutes), mono(9), Brand::muted, panel), 0,
        Qt::AlignVCenter);
    auto* chat = styledButton(QStringLiteral("Open in chat"), BrandGhostButtonStyle::shared(), panel,
                              QStringLiteral("openInChatButton"));
    // The handler holds the model and not the page or this panel, so it does not depend on a row
    // that the next render clears.
    connect(chat, &QPushButton::clicked, m_model,
            [model = m_model] { model->openWeb(QStringLiteral("/chat")); });
    row->addWidget(chat, 0, Qt::AlignVCenter);
    panel->body()->addLayout(row);
    return panel;
}
