/*
 * Draws the page from the model and the navigation, rebuilding every row on a change instead of
 * updating widgets in place. Change signals from both go through scheduleRender, which queues one
 * render. That render clears the column, adds the heading with either an empty state or the task
 * card, then brings the ceremony sheet into line with the model. The sheet is held outside the
 * column's rows, so it stays up across rebuilds while the completion is the same.
 */
#include "workspace/NativeTodoPage.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/KitRows.h"
#include "brand/NativePageKit.h"
#include "brand/NativeSheet.h"
#include "workspace/NativeCompletionCeremonyView.h"
#include "workspace/NativeTodoPageModel.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NativeTodoPage::NativeTodoPage(NativeWorkspaceNavigation& navigation, QWidget* parent)
    : QWidget(parent), m_model(new NativeTodoPageModel(navigation, this)) {
    setObjectName(QStringLiteral("todoPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_column = new NativePageColumn(760, 32, 22, this);
    layout->addWidget(m_column);
    connect(m_model, &NativeTodoPageModel::changed, this, &NativeTodoPage::scheduleRender);
    connect(&navigation, &NativeWorkspaceNavigation::todoChanged, this, &NativeTodoPage::scheduleRender);
    // The first draw is direct, so the page has its rows once constructed; later draws are queued.
    render();
}

void NativeTodoPage::scheduleRender() {
    // Several changes of one action draw once, after the click that caused them has ended.
    if (m_renderPending) return;
    m_renderPending = true;
    // With `this` as the context object, Qt drops the queued call if the page is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { render(); }, Qt::QueuedConnection);
}

void NativeTodoPage::render() {
    // Cleared before drawing, so a change that arrives during the draw queues another render
    // instead of being lost.
    m_renderPending = false;
    m_column->clearRows();
    m_column->addRow(new NativePageHeading(
        QStringLiteral("To-do"), QStringLiteral("Complete the task you opened from Today."), m_column));
    // The mission decision id alone decides this. A task with that id but an empty taskId still
    // gets its card, with MARK DONE disabled.
    if (m_model->navigation().todo().missionDecisionId.isEmpty()) {
        m_column->addRow(new NativeEmptyState(
            QStringLiteral("Choose a task first"),
            QStringLiteral("Open Today and choose a task to mark it complete here."),
            QStringLiteral("Go to Today"), [model = m_model] { model->backToToday(); }, m_column));
    } else {
        m_column->addRow(taskCard());
    }
    syncCeremony();
}

QWidget* NativeTodoPage::taskCard() {
    const auto& todo = m_model->navigation().todo();
    auto* card = new NativePanel(m_column);
    card->setObjectName(QStringLiteral("taskCard"));
    card->setMaximumWidth(680);
    card->body()->setContentsMargins(24, 24, 24, 24);
    card->body()->setSpacing(18);
    if (todo.source && !todo.source->isEmpty()) {
        card->body()->addWidget(Kit::label(todo.source->toUpper(),
                                           Brand::monospacedFont(10, QFont::DemiBold, 0.8), Brand::muted,
                                           card, QStringLiteral("sourceLabel")));
    }
    card->body()->addWidget(Kit::label(todo.title, Brand::font(28, QFont::DemiBold), Brand::bright, card,
                                       QStringLiteral("titleLabel")));
    if (m_model->error()) {
        card->body()->addWidget(Kit::label(*m_model->error(), Brand::font(12), Brand::danger, card,
                                           QStringLiteral("errorLabel")));
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* back = new QPushButton(QStringLiteral("Back to Today"), card);
    back->setObjectName(QStringLiteral("backToTodayButton"));
    BrandGhostButtonStyle::shared().apply(back);
    connect(back, &QPushButton::clicked, m_model, &NativeTodoPageModel::backToToday);
    row->addWidget(back);
    // Label and enabled state are read once, when the card is built; they follow the model because
    // a change builds a new card.
    auto* done =
        new QPushButton(m_model->busy() ? QStringLiteral("SAVING\u2026") : QStringLiteral("MARK DONE"), card);
    done->setObjectName(QStringLiteral("markDoneButton"));
    BrandPrimaryButtonStyle::shared().apply(done);
    // Without a task id the service cannot be told which task is done: the button says so by
    // being disabled rather than doing nothing.
    done->setEnabled(m_model->canMarkDone());
    // The returned task is dropped: a QCoro coroutine starts at once and runs on without its
    // handle.
    connect(done, &QPushButton::clicked, m_model, [model = m_model] { model->markDone(); });
    row->addWidget(done);
    row->addStretch(1);
    card->body()->addLayout(row);
    return card;
}

void NativeTodoPage::syncCeremony() {
    const auto& ceremony = m_model->ceremony();
    if (!ceremony) {
        // Its own DONE may be what closed it: gone once that event has ended.
        Kit::retire(m_sheet);
        // With the pointer and identity cleared, the next completion gets a new sheet even if its
        // identity repeats.
        m_sheet = nullptr;
        m_sheetIdentity.clear();
        return;
    }
    // One sheet per distinct completion.
    if (m_sheet && m_sheetIdentity == ceremony->identity()) return;
    // Reached with no live sheet or with one for another completion, which is retired before its
    // replacement is made.
    Kit::retire(m_sheet);
    auto* view = new NativeCompletionCeremonyView(*ceremony, [model = m_model] { model->closeCeremony(); });
    m_sheet = new NativeSheet(view, this);
    m_sheetIdentity = ceremony->identity();
    // Dismissing the sheet must clear the model's ceremony too, or a later render would find it
    // still set and show it again.
    connect(m_sheet, &NativeSheet::dismissedByUser, m_model, &NativeTodoPageModel::closeCeremony);
}
