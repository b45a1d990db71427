// The Today page's mission card: the deck, its front face and the instructions behind it.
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

using todayui::MissionDeck;
using todayui::mono;
using todayui::styledButton;
using todayui::symbol;

// Builds a whole new card from what the model says now. Texts, enabled states and the choice of
// face are read once here, so a later change in the model shows only on a card built after it.
QWidget* NativeTodayPage::missionCard(const NativeMission& mission) {
    const auto queue = m_model->queue(mission);
    const int count = static_cast<int>(queue.size());
    // The next line indexes the queue without a check. The queue therefore has to hold at least
    // one item, and the index has to lie between 0 and count - 1.
    const int index = m_model->safeBrowseIndex(count);
    // Refers into the local queue, which ends with this method. The faces may read it while they
    // are being built, but a click handler that runs later has to hold its own copy.
    const NativeMissionQueueItem& browsed = queue[static_cast<size_t>(index)];
    const bool started = m_model->isStarted(mission, browsed);
    const bool instructions = m_model->showingInstructions();

    auto* card = new QWidget(m_column);
    card->setObjectName(QStringLiteral("missionCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // The deck gets the queue's length, while the one real panel in it is the front. That panel is
    // added to the layout the deck already has.
    auto* deck = new MissionDeck(count, card);
    auto* front = new NativePanel(NativePanel::Look{12, Brand::card, Brand::edge, 1.2}, deck);
    front->setObjectName(QStringLiteral("frontCard"));
    // A minimum and not a fixed height, so a long headline or a long list of steps can still make
    // the panel taller.
    front->setMinimumHeight(instructions ? 440 : 316);
    front->body()->setContentsMargins(24, 24, 24, 24);
    front->body()->setSpacing(18);
    front->body()->addWidget(instructions ? instructionFace(mission, browsed, front)
                                          : frontFace(mission, browsed, started, front));
    deck->layout()->addWidget(front);
    column->addWidget(deck);

    // The row under the deck goes with the front face. While the instructions show there are no
    // arrows on the card, so the student can't browse to another task underneath them.
    if (!instructions) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* why = Kit::plainButton(QStringLiteral("WHY THIS?"), mono(10), Brand::secondary, card,
                                     QStringLiteral("whyThisButton"));
        why->setIcon(symbol("questionmark.circle", 12, Brand::secondary, this));
        connect(why, &QPushButton::clicked, m_model, &NativeTodayPageModel::toggleWhy);
        auto* notRight = Kit::plainButton(QStringLiteral("NOT RIGHT?"), mono(10), Brand::secondary, card,
                                          QStringLiteral("notRightButton"));
        connect(notRight, &QPushButton::clicked, m_model, &NativeTodayPageModel::openCorrection);
        row->addWidget(why);
        row->addWidget(notRight);
        row->addStretch(1);
        // With a single item the arrows would have nowhere to go, so a label takes their place.
        // From two items on, the arrows and the position are shown.
        if (count < 2) {
            row->addWidget(Kit::label(QStringLiteral("ONE THING LEFT"), mono(9, QFont::DemiBold, 0.7),
                                      Brand::muted, card, QStringLiteral("oneThingLeftLabel")));
        } else {
            auto* previous = styledButton(QString(), BrandGhostButtonStyle::shared(), card,
                                          QStringLiteral("previousMissionButton"));
            previous->setIcon(symbol("chevron.left", 12, Brand::bright, this));
            previous->setIconSize(QSize(12, 12));
            previous->setAccessibleName(QStringLiteral("Previous mission"));
            // Browsing stops while the model is busy, so the arrows can't swap the task on the
            // card in the middle of a request.
            previous->setEnabled(!m_model->busy());
            // The handler keeps the queue length this card was built with and passes it along with
            // the direction, -1 for back and 1 for forward. It doesn't count the queue again at
            // the click.
            connect(previous, &QPushButton::clicked, m_model,
                    [model = m_model, count] { model->cycleMission(-1, count); });
            // The index starts at 0 and the label at 1: index 0 in a queue of 3 reads "1 / 3".
            auto* position =
                Kit::label(QStringLiteral("%1 / %2").arg(index + 1).arg(count), mono(9, QFont::Medium),
                           Brand::muted, card, QStringLiteral("queuePositionLabel"));
            position->setWordWrap(false);
            auto* next = styledButton(QString(), BrandGhostButtonStyle::shared(), card,
                                      QStringLiteral("nextMissionButton"));
            next->setIcon(symbol("chevron.right", 12, Brand::bright, this));
            next->setIconSize(QSize(12, 12));
            next->setAccessibleName(QStringLiteral("Next mission"));
            next->setEnabled(!m_model->busy());
            connect(next, &QPushButton::clicked, m_model,
                    [model = m_model, count] { model->cycleMission(1, count); });
            row->addWidget(previous);
            row->addWidget(position, 0, Qt::AlignVCenter);
            row->addWidget(next);
        }
        column->addLayout(row);
        // The explanation belongs to the browsed item, not to the mission, so it changes with the
        // arrows when the card is rebuilt.
        if (m_model->whyOpen()) {
            column->addWidget(Kit::label(browsed.whyThis, Brand::font(12), Brand::secondary, card,
                                         QStringLiteral("whyThisLabel")));
        }
    }
    // A failure is said once, where the student is: the correction sheet says its own while open.
    if (m_model->actionError() && !m_model->notRightOpen()) {
        column->addWidget(Kit::label(*m_model->actionError(), Brand::font(12), Brand::danger, card,
                                     QStringLiteral("actionErrorLabel")));
    }
    return card;
}

// Lays out the minutes, the headline, the main button and the bottom row from top to bottom.
// `started` decides both what the main button says and what it does, so the two choices below have
// to stay in step.
QWidget* NativeTodayPage::frontFace(const NativeMission& mission, const NativeMissionQueueItem& browsed,
                                    bool started, QWidget* parent) {
    auto* face = new QWidget(parent);
    face->setObjectName(QStringLiteral("frontFace"));
    auto* layout = new QVBoxLayout(face);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->addWidget(Kit::label(QStringLiteral("%1 MIN").arg(browsed.estMinutes),
                                 mono(10, QFont::DemiBold, 0.8), Brand::muted, face,
                                 QStringLiteral("minutesLabel")));
    header->addStretch(1);
    header->addWidget(Kit::capsule(QStringLiteral("1 LEFT"), mono(9, QFont::DemiBold, 0.8), Brand::secondary,
                                   Brand::raised, 9, 5, face, QStringLiteral("leftBadgeLabel")));
    layout->addLayout(header);
    layout->addWidget(Kit::label(m_model->headline(mission, browsed), Brand::font(28, QFont::DemiBold),
                                 Brand::bright, face, QStringLiteral("headlineLabel")));
    // The stretch takes up the spare height and keeps the buttons at the foot of the panel. The
    // fixed 8 pixels leave a gap even when a long headline uses up that height.
    layout->addSpacing(8);
    layout->addStretch(1);

    const bool busy = m_model->busy();
    QString label;
    // A started mission takes its caption from the model, busy or not. One that isn't started yet
    // has just two captions, picked here by the busy state.
    if (started) {
        label = m_model->primaryLabel(mission);
    } else {
        label = busy ? QStringLiteral("OPENING\u2026") : QStringLiteral("START");
    }
    auto* primary = styledButton(Brand::literalCaption(label), BrandLargePrimaryButtonStyle::shared(), face,
                                 QStringLiteral("primaryButton"));
    primary->setEnabled(!busy);
    // A started mission runs its own primary action. Otherwise the click starts the browsed task,
    // which may be a queued alternative, so its id goes along with the mission.
    if (started) {
        connect(primary, &QPushButton::clicked, m_model,
                [model = m_model, mission] { model->runPrimary(mission); });
    } else {
        // Copied out because `browsed` points into the caller's local queue, which is gone by the
        // time the button is clicked. The mission is captured by value for the same reason: the
        // handler outlives this call.
        const QString taskId = browsed.taskId;
        connect(primary, &QPushButton::clicked, m_model,
                [model = m_model, mission, taskId] { model->startBrowsed(mission, taskId); });
    }
    layout->addWidget(primary);

    auto* bottom = new QHBoxLayout;
    auto* more = Kit::plainButton(QStringLiteral("SEE MORE"), mono(10), Brand::secondary, face,
                                  QStringLiteral("seeMoreButton"));
    connect(more, &QPushButton::clicked, m_model, &NativeTodayPageModel::showInstructions);
    bottom->addWidget(more);
    bottom->addStretch(1);
    // All three conditions are needed. A started mission whose launch kind is "manual" gets no
    // such button, even when manual completion is allowed, and neither does a mission that hasn't
    // been started.
    if (started && mission.launch.kind != QLatin1String("manual") && mission.completion.manualAllowed) {
        auto* done = Kit::plainButton(QStringLiteral("LOG AS DONE"), mono(10), Brand::secondary, face,
                                      QStringLiteral("logAsDoneButton"));
        done->setEnabled(!busy);
        connect(done, &QPushButton::clicked, m_model,
                [model = m_model, mission] { model->completeMission(mission); });
        bottom->addWidget(done);
    }
    layout->addLayout(bottom);
    return face;
}

// Shows the browsed task's title and action first, then, for the current mission alone, its step,
// its place, the optional list and the step button. The order of the blocks is the order on
// screen, and the early return below cuts off what belongs to the current mission.
QWidget* NativeTodayPage::instructionFace(const NativeMission& mission, const NativeMissionQueueItem& browsed,
                                          QWidget* parent) {
    auto* face = new QWidget(parent);
    face->setObjectName(QStringLiteral("instructionFace"));
    auto* layout = new QVBoxLayout(face);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    // Picks which of the two toggles exists: LESS DETAIL at the top when expanded, the underlined
    // link at the foot when not. A queued alternative returns before the link, so it can show the
    // first but not the second.
    const bool expanded = m_model->expanded();
    const QFont caption = mono(9, QFont::DemiBold, 0.8);

    auto* top = new QHBoxLayout;
    if (expanded) {
        auto* less = Kit::plainButton(QStringLiteral("LESS DETAIL"), mono(9), Brand::secondary, face,
                                      QStringLiteral("lessDetailButton"));
        connect(less, &QPushButton::clicked, m_model, [model = m_model] { model->setExpanded(false); });
        top->addWidget(less);
    }
    top->addStretch(1);
    auto* back = Kit::plainButton(QStringLiteral("\u2190 TASK"), mono(10), Brand::secondary, face,
                                  QStringLiteral("backToTaskButton"));
    connect(back, &QPushButton::clicked, m_model, &NativeTodayPageModel::showFrontFace);
    top->addWidget(back);
    layout->addLayout(top);

    auto* task = new QVBoxLayout;
    task->setSpacing(7);
    task->addWidget(Kit::label(QStringLiteral("FULL TASK"), caption, Brand::muted, face));
    task->addWidget(Kit::label(browsed.title, Brand::font(23, QFont::DemiBold), Brand::bright, face,
                               QStringLiteral("fullTaskTitleLabel")));
    task->addWidget(Kit::label(browsed.action, Brand::font(13), Brand::secondary, face,
                               QStringLiteral("fullTaskActionLabel")));
    layout->addLayout(task);

    // A queued alternative has no plan of its own here: the current mission's steps, place
    // and how-to belong to the current mission only.
    if (browsed.taskId != mission.taskId) {
        // This return skips the stretch at the end of the method, so the face needs one here to
        // keep its text at the top.
        layout->addStretch(1);
        return face;
    }

    const auto& plan = mission.execution;
    // May be empty. The step block and the NEXT STEP button both depend on it, so a mission
    // without a current step gets the "reviewed" line and no button.
    const auto step = NativeTodayPageModel::currentStep(mission);
    const auto stepCount = static_cast<qint64>(plan.steps.size());
    if (step) {
        auto* current = new QVBoxLayout;
        current->setSpacing(7);
        // The stored index starts at 0, so index 0 of 4 steps reads "STEP 1 OF 4". The limit keeps
        // an index at or past the end from counting too far: index 4 of 4 would give 5 and is held
        // at 4.
        const qint64 n = qMin(plan.currentStepIndex + 1, stepCount);
        current->addWidget(Kit::label(QStringLiteral("STEP %1 OF %2").arg(n).arg(stepCount),
                                      mono(9, QFont::DemiBold, 0.6), Brand::muted, face,
                                      QStringLiteral("stepCounterLabel")));
        // Only the exact value "comfortable" enlarges the step to 17; any other value, an empty
        // one included, gives 15.
        const int size = plan.textSpacing == QLatin1String("comfortable") ? 17 : 15;
        current->addWidget(Kit::label(step->action, Brand::font(size, QFont::DemiBold), Brand::bright, face,
                                      QStringLiteral("stepActionLabel")));
        // The minutes are optional, and this test is what allows reading them below. A step
        // without an estimate, or a plan that doesn't call it a guide, gets no line.
        if (plan.estimateIsGuide && step->estMinutes) {
            current->addWidget(
                Kit::label(QStringLiteral("ABOUT %1 MIN \u00B7 ESTIMATE IS A GUIDE").arg(*step->estMinutes),
                           mono(9, QFont::Medium), Brand::muted, face, QStringLiteral("estimateLabel")));
        }
        layout->addLayout(current);
    } else {
        layout->addWidget(Kit::label(QStringLiteral("All execution steps reviewed."),
                                     Brand::font(15, QFont::DemiBold), Brand::bright, face,
                                     QStringLiteral("stepsReviewedLabel")));
    }

    auto* where = new QVBoxLayout;
    where->setSpacing(5);
    where->addWidget(Kit::label(QStringLiteral("WHERE"), caption, Brand::muted, face,
                                QStringLiteral("whereCaptionLabel")));
    where->addWidget(Kit::label(mission.instructions.whereLabel, Brand::font(12), Brand::secondary, face,
                                QStringLiteral("whereLabel")));
    layout->addLayout(where);

    // This list comes from the mission's instructions, not from the plan's steps. The two may
    // differ in length, so its numbers needn't match the "STEP n OF m" counter above.
    if (expanded) {
        auto* list = new QVBoxLayout;
        list->setSpacing(10);
        list->addWidget(Kit::label(QStringLiteral("STEP BY STEP"), caption, Brand::muted, face,
                                   QStringLiteral("stepByStepLabel")));
        int position = 0;
        // The counter is raised before it is printed, so the first row is number 1.
        for (const QString& text : mission.instructions.steps) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            auto* number = Kit::label(QString::number(++position), mono(9), Brand::muted, face);
            // One width for the numbers keeps the texts in a straight column when the count goes
            // from 9 to 10.
            number->setFixedWidth(18);
            row->addWidget(number, 0, Qt::AlignTop);
            row->addWidget(
                Kit::label(text, Brand::font(12), Brand::body, face, QStringLiteral("instructionStepLabel")),
                1);
            list->addLayout(row);
        }
        layout->addLayout(list);
    }

    // A plan with a single step has neither this button nor the break hint. With two or more, the
    // button is there for as long as there is a current step, the last one included.
    if (step && stepCount >= 2) {
        // Breaks are tied to step ids and not to positions. An empty list finds nothing and shows
        // no hint.
        const bool breakAfter =
            std::find(plan.breakSuggestionAfterStepIds.begin(), plan.breakSuggestionAfterStepIds.end(),
                      step->id) != plan.breakSuggestionAfterStepIds.end();
        if (breakAfter) {
            layout->addWidget(Kit::label(QStringLiteral("A short break after this step may help."),
                                         Brand::font(11), Brand::secondary, face,
                                         QStringLiteral("breakHintLabel")));
        }
        auto* next =
            styledButton(m_model->busy() ? QStringLiteral("Saving\u2026") : QStringLiteral("NEXT STEP"),
                         BrandPrimaryButtonStyle::shared(), face, QStringLiteral("nextStepButton"));
        next->setEnabled(!m_model->busy());
        // Captures a copy of the mission as this card shows it, so the model is asked to advance
        // from the step the student was looking at.
        connect(next, &QPushButton::clicked, m_model,
                [model = m_model, mission] { model->advanceExecution(mission); });
        layout->addWidget(next, 0, Qt::AlignLeft);
    }

    if (!expanded) {
        QFont underlined = Brand::font(12, QFont::Medium);
        underlined.setUnderline(true);
        auto* more = Kit::plainButton(QStringLiteral("More detailed explanation"), underlined,
                                      Brand::secondary, face, QStringLiteral("moreDetailButton"));
        connect(more, &QPushButton::clicked, m_model, [model = m_model] { model->setExpanded(true); });
        layout->addWidget(more, 0, Qt::AlignLeft);
    }
    // Takes the spare height, so the blocks stay together at the top of the panel.
    layout->addStretch(1);
    return face;
}
