#include "workspace/NativeTodayPage.h"

#include "brand/BrandSpinner.h"
#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/NativePageKit.h"
#include "brand/NativeSheet.h"
#include "brand/Symbols.h"
#include "common/Text.h"
#include "platform/FilePicker.h"
#include "platform/Services.h"
#include "service/PageError.h"
#include "workspace/NativeCompletionCeremonyView.h"
#include "workspace/NativeTodayPageModel.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using Content = NativeTodayPageModel::Content;

QFont mono(int size, QFont::Weight weight = QFont::DemiBold, qreal tracking = 0) {
    return Brand::monospacedFont(size, weight, tracking);
}

QPushButton* styledButton(const QString& text, const BrandButtonStyle& style, QWidget* parent,
                          const QString& objectName) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    style.apply(button);
    return button;
}

QIcon symbol(const char* name, int size, const QColor& tint, const QWidget* on) {
    return QIcon(Symbols::pixmap(QString::fromLatin1(name), size, tint, on->devicePixelRatioF()));
}

// The deck: the front card with up to two cards peeking out behind it.
class MissionDeck : public QWidget {
public:
    MissionDeck(int queueLength, QWidget* parent) : QWidget(parent), m_queueLength(queueLength) {
        setObjectName(QStringLiteral("missionDeck"));
        setProperty("backCards", queueLength >= 3 ? 2 : queueLength >= 2 ? 1 : 0);
        auto* layout = new QVBoxLayout(this);
        const bool stacked = queueLength >= 2;
        layout->setContentsMargins(0, 0, stacked ? 10 : 0, stacked ? 14 : 0);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QRect front = contentsRect();
        QPainter painter(this);
        if (m_queueLength >= 3)
            Kit::paintCard(painter, QRectF(front.translated(10, 14)), 12, Brand::active, Brand::edge);
        if (m_queueLength >= 2)
            Kit::paintCard(painter, QRectF(front.translated(5, 7)), 12, Brand::raised, Brand::edge);
    }

private:
    int m_queueLength;
};

// A square icon tile, or a circle, behind a symbol.
class SymbolTile : public QWidget {
public:
    SymbolTile(const char* symbolName, int symbolSize, int side, bool circle, QWidget* parent)
        : QWidget(parent), m_circle(circle) {
        setFixedSize(side, side);
        m_pixmap = Symbols::pixmap(QString::fromLatin1(symbolName), symbolSize, Brand::bright, 2);
        m_size = symbolSize;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = m_circle ? width() / 2.0 : 6;
        Kit::paintCard(painter, QRectF(rect()), radius, Brand::raised, QColor());
        if (!m_pixmap.isNull()) {
            const QRect target((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
            painter.drawPixmap(target, m_pixmap);
        }
    }

private:
    bool m_circle;
    QPixmap m_pixmap;
    int m_size = 0;
};

}  // namespace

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
    m_appeared = true;
    m_model->reconcileAndLoad();
}

void NativeTodayPage::scheduleRender() {
    if (m_renderPending) return;
    m_renderPending = true;
    QMetaObject::invokeMethod(
        this, [this] { render(); }, Qt::QueuedConnection);
}

void NativeTodayPage::render() {
    m_renderPending = false;
    m_column->clearRows();
    const auto& day = m_model->model();
    m_column->addRow(headingRow());
    if (day && day->dayState) m_column->addRow(daySummary(*day->dayState));
    if (const auto notice = m_model->stateNotice())
        m_column->addRow(new NativeTodayNotice(notice->title, notice->message, m_column));
    m_column->addRow(stateContent());
    if (day && day->quickWin && !day->mission) m_column->addRow(quickWinCard(*day->quickWin));

    syncCorrectionSheet();
    syncCeremonySheet();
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
    const QString badge = day.secured       ? QStringLiteral("TODAY SECURED")
                          : day.isProtected ? QStringLiteral("PROTECTED")
                                            : QString();
    if (!badge.isEmpty())
        row->addWidget(Kit::label(badge, mono(10), Brand::success, panel, QStringLiteral("dayBadgeLabel")), 0,
                       Qt::AlignVCenter);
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
    connect(chat, &QPushButton::clicked, m_model,
            [model = m_model] { model->openWeb(QStringLiteral("/chat")); });
    row->addWidget(chat, 0, Qt::AlignVCenter);
    panel->body()->addLayout(row);
    return panel;
}

QWidget* NativeTodayPage::stateContent() {
    switch (m_model->content()) {
        case Content::loadError:
            return new NativeMessagePanel(
                QStringLiteral("Today did not load."), m_model->loadError().value_or(QString()),
                [model = m_model] { model->load(); }, m_column);
        case Content::loading:
            return loadingPanel();
        case Content::signedOut:
            return signedOutPanel();
        case Content::noData:
            return noDataCard();
        case Content::clearDay:
            return clearDayCard();
        case Content::mission:
            return missionCard(*m_model->model()->mission);
        case Content::fallback:
            return fallbackState();
    }
    return fallbackState();
}

QWidget* NativeTodayPage::loadingPanel() {
    auto* panel = new NativePanel(m_column);
    panel->setObjectName(QStringLiteral("loadingPanel"));
    panel->body()->setContentsMargins(20, 20, 20, 20);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new BrandSpinner(14, panel));
    row->addWidget(
        Kit::label(QStringLiteral("Loading today's move\u2026"), Brand::font(13), Brand::secondary, panel),
        1);
    panel->body()->addLayout(row);
    return panel;
}

QWidget* NativeTodayPage::signedOutPanel() {
    auto* panel = new NativePanel(m_column);
    panel->setObjectName(QStringLiteral("signedOutPanel"));
    panel->body()->setContentsMargins(22, 22, 22, 22);
    panel->body()->setSpacing(14);
    panel->body()->addWidget(Kit::label(QStringLiteral("One clear next move."),
                                        Brand::font(22, QFont::DemiBold), Brand::bright, panel));
    panel->body()->addWidget(
        Kit::label(QStringLiteral("Sign in for live data."), Brand::font(13), Brand::secondary, panel));
    auto* signIn = styledButton(QStringLiteral("Sign in for live data"), BrandPrimaryButtonStyle::shared(),
                                panel, QStringLiteral("signInButton"));
    connect(signIn, &QPushButton::clicked, m_model,
            [model = m_model] { model->openWeb(QStringLiteral("/native-login")); });
    panel->body()->addWidget(signIn, 0, Qt::AlignLeft);
    return panel;
}

QWidget* NativeTodayPage::noDataCard() {
    auto* panel = new NativePanel(m_column);
    panel->setObjectName(QStringLiteral("noDataCard"));
    panel->setMaximumWidth(680);
    panel->setMinimumHeight(320);
    panel->body()->setContentsMargins(24, 24, 24, 24);
    panel->body()->setSpacing(22);
    panel->body()->addWidget(new SymbolTile("plus", 20, 50, true, panel));
    auto* text = new QVBoxLayout;
    text->setSpacing(8);
    text->addWidget(Kit::label(QStringLiteral("Nothing to rank yet."), Brand::font(30, QFont::DemiBold),
                               Brand::bright, panel));
    text->addWidget(Kit::label(
        QStringLiteral("Add something you need to get done and Orvanta will decide what should come first."),
        Brand::font(14), Brand::secondary, panel));
    panel->body()->addLayout(text);
    auto* add = styledButton(QStringLiteral("ADD A TASK"), BrandLargePrimaryButtonStyle::shared(), panel,
                             QStringLiteral("addTaskButton"));
    connect(add, &QPushButton::clicked, m_model,
            [model = m_model] { model->openNativePath(QStringLiteral("/reminders")); });
    panel->body()->addWidget(add);
    panel->body()->addStretch(1);
    return panel;
}

QWidget* NativeTodayPage::clearDayCard() {
    auto* panel = new NativePanel(m_column);
    panel->setObjectName(QStringLiteral("clearDayCard"));
    panel->setMaximumWidth(680);
    panel->setMinimumHeight(316);
    panel->body()->setContentsMargins(24, 24, 24, 24);
    panel->body()->setSpacing(22);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(Kit::capsule(QStringLiteral("0 LEFT"), mono(9, QFont::DemiBold, 0.8), Brand::secondary,
                                Brand::raised, 10, 6, panel, QStringLiteral("leftBadgeLabel")));
    panel->body()->addLayout(top);
    panel->body()->addStretch(1);
    auto* text = new QVBoxLayout;
    text->setSpacing(8);
    text->addWidget(Kit::label(QStringLiteral("Today is clear."), Brand::font(32, QFont::DemiBold),
                               Brand::bright, panel));
    text->addWidget(Kit::label(QStringLiteral("You can stop here, or work ahead."), Brand::font(16),
                               Brand::secondary, panel));
    panel->body()->addLayout(text);
    panel->body()->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* ahead = styledButton(QStringLiteral("WORK AHEAD"), BrandLargePrimaryButtonStyle::shared(), panel,
                               QStringLiteral("workAheadButton"));
    connect(ahead, &QPushButton::clicked, m_model,
            [model = m_model] { model->openWeb(QStringLiteral("/dashboard/week")); });
    auto* reminder = styledButton(QStringLiteral("ADD REMINDER"), BrandGhostButtonStyle::shared(), panel,
                                  QStringLiteral("addReminderButton"));
    connect(reminder, &QPushButton::clicked, m_model,
            [model = m_model] { model->openNativePath(QStringLiteral("/reminders")); });
    row->addWidget(ahead, 1);
    row->addWidget(reminder, 0, Qt::AlignVCenter);
    panel->body()->addLayout(row);
    return panel;
}

QWidget* NativeTodayPage::fallbackState() {
    const auto& day = m_model->model();
    const QString kind = day ? day->kind : QString();
    const auto addTask = [model = m_model] { model->openNativePath(QStringLiteral("/reminders")); };
    if (kind == QLatin1String("missionUnavailable")) {
        return new NativeEmptyState(
            QStringLiteral("Still getting your school state."),
            QStringLiteral("Connect Dispatch or upload a draft so today's move can be trusted."),
            QStringLiteral("Connect school"),
            [model = m_model] { model->openNativePath(QStringLiteral("/school-connection")); }, m_column);
    }
    if (kind == QLatin1String("firstEverUse")) {
        return new NativeTodayNotice(QStringLiteral("Today is clear."),
                                     QStringLiteral("Nothing else important needs your attention."),
                                     m_column);
    }
    if (kind == QLatin1String("dayAlreadySecured")) return clearDayCard();
    if (kind == QLatin1String("streakBroken") || kind == QLatin1String("recoveryUsed")) {
        auto* column = new QWidget(m_column);
        column->setObjectName(QStringLiteral("fallbackNotices"));
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(14);
        if (kind == QLatin1String("streakBroken")) {
            layout->addWidget(new NativeTodayNotice(
                QStringLiteral("Streak reset."),
                QStringLiteral("Yesterday was missed. There is one useful move waiting today."), column));
        } else {
            layout->addWidget(new NativeTodayNotice(
                QStringLiteral("Recovery used."),
                QStringLiteral("A freeze covered yesterday \u2014 your streak is intact."), column));
        }
        layout->addWidget(
            new NativeTodayNotice(QStringLiteral("Today is clear."),
                                  QStringLiteral("Nothing else important needs your attention."), column));
        return column;
    }
    return new NativeEmptyState(QStringLiteral("No task to show right now"),
                                QStringLiteral("Add a task or check your week."),
                                QStringLiteral("Add a task"), addTask, m_column);
}

QWidget* NativeTodayPage::missionCard(const NativeMission& mission) {
    const auto queue = m_model->queue(mission);
    const int count = static_cast<int>(queue.size());
    const int index = m_model->safeBrowseIndex(count);
    const NativeMissionQueueItem& browsed = queue[static_cast<size_t>(index)];
    const bool started = m_model->isStarted(mission, browsed);
    const bool instructions = m_model->showingInstructions();

    auto* card = new QWidget(m_column);
    card->setObjectName(QStringLiteral("missionCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* deck = new MissionDeck(count, card);
    auto* front = new NativePanel(NativePanel::Look{12, Brand::card, Brand::edge, 1.2}, deck);
    front->setObjectName(QStringLiteral("frontCard"));
    front->setMinimumHeight(instructions ? 440 : 316);
    front->body()->setContentsMargins(24, 24, 24, 24);
    front->body()->setSpacing(18);
    front->body()->addWidget(instructions ? instructionFace(mission, browsed, front)
                                          : frontFace(mission, browsed, started, front));
    deck->layout()->addWidget(front);
    column->addWidget(deck);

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
        if (count < 2) {
            row->addWidget(Kit::label(QStringLiteral("ONE THING LEFT"), mono(9, QFont::DemiBold, 0.7),
                                      Brand::muted, card, QStringLiteral("oneThingLeftLabel")));
        } else {
            auto* previous = styledButton(QString(), BrandGhostButtonStyle::shared(), card,
                                          QStringLiteral("previousMissionButton"));
            previous->setIcon(symbol("chevron.left", 12, Brand::bright, this));
            previous->setIconSize(QSize(12, 12));
            previous->setAccessibleName(QStringLiteral("Previous mission"));
            previous->setEnabled(!m_model->busy());
            connect(previous, &QPushButton::clicked, m_model,
                    [model = m_model, count] { model->cycleMission(-1, count); });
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
        if (m_model->whyOpen()) {
            column->addWidget(Kit::label(browsed.whyThis, Brand::font(12), Brand::secondary, card,
                                         QStringLiteral("whyThisLabel")));
        }
    }
    if (m_model->actionError()) {
        column->addWidget(Kit::label(*m_model->actionError(), Brand::font(12), Brand::danger, card,
                                     QStringLiteral("actionErrorLabel")));
    }
    return card;
}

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
    layout->addSpacing(8);
    layout->addStretch(1);

    const bool busy = m_model->busy();
    QString label;
    if (started) {
        label = m_model->primaryLabel(mission);
    } else {
        label = busy ? QStringLiteral("OPENING\u2026") : QStringLiteral("START");
    }
    auto* primary = styledButton(Brand::literalCaption(label), BrandLargePrimaryButtonStyle::shared(), face,
                                 QStringLiteral("primaryButton"));
    primary->setEnabled(!busy);
    if (started) {
        connect(primary, &QPushButton::clicked, m_model,
                [model = m_model, mission] { model->runPrimary(mission); });
    } else {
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

QWidget* NativeTodayPage::instructionFace(const NativeMission& mission, const NativeMissionQueueItem& browsed,
                                          QWidget* parent) {
    auto* face = new QWidget(parent);
    face->setObjectName(QStringLiteral("instructionFace"));
    auto* layout = new QVBoxLayout(face);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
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
        layout->addStretch(1);
        return face;
    }

    const auto& plan = mission.execution;
    const auto step = NativeTodayPageModel::currentStep(mission);
    const auto stepCount = static_cast<qint64>(plan.steps.size());
    if (step) {
        auto* current = new QVBoxLayout;
        current->setSpacing(7);
        const qint64 n = qMin(plan.currentStepIndex + 1, stepCount);
        current->addWidget(Kit::label(QStringLiteral("STEP %1 OF %2").arg(n).arg(stepCount),
                                      mono(9, QFont::DemiBold, 0.6), Brand::muted, face,
                                      QStringLiteral("stepCounterLabel")));
        const int size = plan.textSpacing == QLatin1String("comfortable") ? 17 : 15;
        current->addWidget(Kit::label(step->action, Brand::font(size, QFont::DemiBold), Brand::bright, face,
                                      QStringLiteral("stepActionLabel")));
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

    if (expanded) {
        auto* list = new QVBoxLayout;
        list->setSpacing(10);
        list->addWidget(Kit::label(QStringLiteral("STEP BY STEP"), caption, Brand::muted, face,
                                   QStringLiteral("stepByStepLabel")));
        int position = 0;
        for (const QString& text : mission.instructions.steps) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            auto* number = Kit::label(QString::number(++position), mono(9), Brand::muted, face);
            number->setFixedWidth(18);
            row->addWidget(number, 0, Qt::AlignTop);
            row->addWidget(
                Kit::label(text, Brand::font(12), Brand::body, face, QStringLiteral("instructionStepLabel")),
                1);
            list->addLayout(row);
        }
        layout->addLayout(list);
    }

    if (step && stepCount >= 2) {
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
    layout->addStretch(1);
    return face;
}

// Sheets

void NativeTodayPage::syncCorrectionSheet() {
    if (!m_model->notRightOpen()) {
        delete m_correctionSheet.data();
        return;
    }
    if (!m_correctionSheet) {
        m_correctionSheet = new NativeSheet(correctionContent(), this);
        connect(m_correctionSheet, &NativeSheet::dismissedByUser, m_model,
                &NativeTodayPageModel::closeCorrection);
        m_correctionEditor->setFocus();
    }
    // The sheet stays while it is open so the note keeps its cursor; only its states follow.
    const bool busy = m_model->busy();
    if (m_correctionEditor && m_correctionEditor->toPlainText() != m_model->correction())
        m_correctionEditor->setPlainText(m_model->correction());
    for (const auto& button : m_reasonButtons)
        if (button) button->setEnabled(!busy);
    if (m_sendButton) {
        m_sendButton->setText(busy ? QStringLiteral("Sending\u2026") : QStringLiteral("Send correction"));
        m_sendButton->setEnabled(!busy && !common::trimmed(m_model->correction()).isEmpty());
    }
    if (m_correctionError) {
        m_correctionError->setVisible(m_model->actionError().has_value());
        m_correctionError->setText(m_model->actionError().value_or(QString()));
    }
}

QWidget* NativeTodayPage::correctionContent() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("correctionSheet"));
    content->setFixedWidth(480);
    Brand::fillBackground(content, Brand::ground);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(
        Kit::label(QStringLiteral("Not right?"), Brand::font(24, QFont::DemiBold), Brand::bright, content));
    layout->addWidget(Kit::label(QStringLiteral("Choose why this task should change."), Brand::font(12),
                                 Brand::secondary, content));
    auto* reasons = new QVBoxLayout;
    reasons->setSpacing(8);
    m_reasonButtons.clear();
    for (const auto& reason : NativeTodayPageModel::swapReasons) {
        const QString label = QString::fromLatin1(reason.label);
        auto* button = new QPushButton(content);
        button->setObjectName(QStringLiteral("swapReasonButton"));
        button->setProperty("reason", QString::fromLatin1(reason.reason));
        button->setAccessibleName(label);
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(0, 7, 0, 7);
        auto* text = Kit::label(label, Brand::font(13, QFont::Medium), Brand::body, button);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* arrowLabel =
            Kit::label(QStringLiteral("\u2192"), Brand::font(13, QFont::Medium), Brand::body, button);
        arrowLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(text, 1);
        row->addWidget(arrowLabel);
        button->setMinimumHeight(text->sizeHint().height() + 14);
        const QString code = QString::fromLatin1(reason.reason);
        connect(button, &QPushButton::clicked, m_model,
                [model = m_model, code] { model->swapMission(code); });
        reasons->addWidget(button);
        m_reasonButtons << button;
    }
    layout->addLayout(reasons);
    auto* divider = new QWidget(content);
    divider->setFixedHeight(1);
    Brand::fillBackground(divider, Brand::hairline);
    layout->addWidget(divider);
    layout->addWidget(Kit::label(QStringLiteral("Is the data wrong?"), Brand::font(12, QFont::DemiBold),
                                 Brand::bright, content));
    m_correctionEditor = new QPlainTextEdit(content);
    m_correctionEditor->setObjectName(QStringLiteral("correctionEditor"));
    m_correctionEditor->setFont(Brand::font(13));
    m_correctionEditor->setFixedHeight(90);
    m_correctionEditor->setStyleSheet(
        QStringLiteral("QPlainTextEdit { color: %1; background: %2; border: 1px solid %3; border-radius: "
                       "6px; padding: 8px; }")
            .arg(Brand::bright.name(), Brand::raised.name(), Brand::edge.name()));
    connect(m_correctionEditor, &QPlainTextEdit::textChanged, m_model,
            [this] { m_model->setCorrection(m_correctionEditor->toPlainText()); });
    layout->addWidget(m_correctionEditor);
    m_correctionError = Kit::label(QString(), Brand::font(11), Brand::danger, content,
                                   QStringLiteral("correctionErrorLabel"));
    m_correctionError->setVisible(false);
    layout->addWidget(m_correctionError);
    auto* buttons = new QHBoxLayout;
    auto* cancel = styledButton(QStringLiteral("Cancel"), BrandGhostButtonStyle::shared(), content,
                                QStringLiteral("cancelCorrectionButton"));
    connect(cancel, &QPushButton::clicked, m_model, &NativeTodayPageModel::closeCorrection);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    m_sendButton = styledButton(QStringLiteral("Send correction"), BrandPrimaryButtonStyle::shared(), content,
                                QStringLiteral("sendCorrectionButton"));
    connect(m_sendButton, &QPushButton::clicked, m_model, [model = m_model] { model->sendCorrection(); });
    buttons->addWidget(m_sendButton);
    layout->addLayout(buttons);
    return content;
}

void NativeTodayPage::syncCeremonySheet() {
    const auto& ceremony = m_model->ceremony();
    if (!ceremony) {
        delete m_ceremonySheet.data();
        m_ceremonyIdentity.clear();
        return;
    }
    if (m_ceremonySheet && m_ceremonyIdentity == ceremony->identity()) return;
    delete m_ceremonySheet.data();
    auto* view = new NativeCompletionCeremonyView(*ceremony, [model = m_model] { model->closeCeremony(); });
    m_ceremonySheet = new NativeSheet(view, this);
    m_ceremonyIdentity = ceremony->identity();
    connect(m_ceremonySheet, &NativeSheet::dismissedByUser, m_model, &NativeTodayPageModel::closeCeremony);
}

QCoro::Task<void> NativeTodayPage::presentImporter() {
    QPointer<NativeTodayPage> self(this);
    m_importerOpen = true;
    platform::FilePicker::Request request;
    request.title = QStringLiteral("Choose your homework");
    request.nameFilters = {
        QStringLiteral(
            "Documents and images (*.pdf *.png *.jpg *.jpeg *.heic *.webp *.gif *.txt *.doc *.docx)"),
        QStringLiteral("All files (*)")};
    std::optional<QString> chosen;
    try {
        chosen = co_await platform::Services::instance().filePicker().chooseFile(this, request);
    } catch (const std::exception& error) {
        if (!self) co_return;
        m_importerOpen = false;
        m_model->importerClosed();
        m_model->importerFailed(pageErrorDescription(error));
        co_return;
    }
    if (!self) co_return;
    m_importerOpen = false;
    m_model->importerClosed();
    if (chosen) m_model->homeworkChosen(*chosen);
}
