// The Today page's states besides the mission: loading, signed out, no data, a clear day and the
// fallback.
#include "workspace/NativeTodayPage.h"

#include "brand/BrandSpinner.h"
#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/NativePageKit.h"
#include "workspace/NativeTodayPageModel.h"
#include "workspace/NativeWorkspaceNavigation.h"
#include "workspace/TodayWidgets.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using Content = NativeTodayPageModel::Content;
using todayui::mono;
using todayui::styledButton;
using todayui::SymbolTile;

// Builds a new widget for the model's current content on each call; nothing is cached here, so
// calling it again gives a second tree. The panels it creates take m_column as parent, which owns
// them. The switch has no default label, so a compiler with switch warnings on can point out a
// Content value added later without a case.
QWidget* NativeTodayPage::stateContent() {
    switch (m_model->content()) {
        case Content::loadError:
            // A load error without text still gives a usable panel, because value_or supplies an
            // empty string. The retry callback captures a copy of m_model, not the page, so it
            // does not reach through `this`.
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
            // Both the day and its mission are dereferenced without a check, so content() must
            // report mission only while both are present.
            return missionCard(*m_model->model()->mission);
        case Content::fallback:
            return fallbackState();
    }
    // Reached only for a value that no case lists; it gives the function a result on that path
    // too.
    return fallbackState();
}

QWidget* NativeTodayPage::loadingPanel() {
    auto* panel = new NativePanel(m_column);
    panel->setObjectName(QStringLiteral("loadingPanel"));
    panel->body()->setContentsMargins(20, 20, 20, 20);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new BrandSpinner(14, panel));
    // Stretch 1 hands the label all the width the spinner leaves, which keeps the spinner at the
    // left edge and the text right beside it.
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
    // The model is the connection's context object: Qt drops the connection when the model is
    // destroyed, so the captured pointer is not used after that. The connection also ends with the
    // button, so rebuilding the page leaves none behind.
    connect(signIn, &QPushButton::clicked, m_model,
            [model = m_model] { model->openWeb(QStringLiteral("/native-login")); });
    // The alignment keeps the button at its own width; without it the layout could stretch it
    // across the panel.
    panel->body()->addWidget(signIn, 0, Qt::AlignLeft);
    return panel;
}

QWidget* NativeTodayPage::noDataCard() {
    auto* panel = new NativePanel(m_column);
    panel->setObjectName(QStringLiteral("noDataCard"));
    // The card may shrink in width but stops growing at 680. The 24 margins leave at most 272 of
    // the minimum height of 320 to the content.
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
    // The clear-day card and the last fallback open the same path to add something, so a change of
    // route has to be made in each of them.
    connect(add, &QPushButton::clicked, m_model,
            [model = m_model] { model->openNativePath(QStringLiteral("/reminders")); });
    panel->body()->addWidget(add);
    // Takes up the height that the content does not need, so the tile, text and button stay
    // together at the top of the card.
    panel->body()->addStretch(1);
    return panel;
}

// Serves two routes: the clearDay content, and the fallback when the day's kind is
// dayAlreadySecured. A change here shows in both.
QWidget* NativeTodayPage::clearDayCard() {
    auto* panel = new NativePanel(m_column);
    panel->setObjectName(QStringLiteral("clearDayCard"));
    panel->setMaximumWidth(680);
    panel->setMinimumHeight(316);
    panel->body()->setContentsMargins(24, 24, 24, 24);
    panel->body()->setSpacing(22);
    auto* top = new QHBoxLayout;
    // The leading stretch pushes the badge to the right edge.
    top->addStretch(1);
    // The count is fixed text and is not read from the model, so this card suits only a day with
    // nothing left.
    top->addWidget(Kit::capsule(QStringLiteral("0 LEFT"), mono(9, QFont::DemiBold, 0.8), Brand::secondary,
                                Brand::raised, 10, 6, panel, QStringLiteral("leftBadgeLabel")));
    panel->body()->addLayout(top);
    // This stretch and the equal one after the text share the spare height, which centres the text
    // between the badge and the button row. Removing one would push the text to one side.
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
    // With stretch 1 this button takes the spare width of the row, while the reminder button keeps
    // its own size and is centred vertically if the heights differ.
    row->addWidget(ahead, 1);
    row->addWidget(reminder, 0, Qt::AlignVCenter);
    panel->body()->addLayout(row);
    return panel;
}

// Picks a view from the day's kind by exact, case-sensitive comparison. The order matters little,
// since a kind can equal only one of the strings, but whatever matches none of them ends in the
// general empty state at the bottom.
QWidget* NativeTodayPage::fallbackState() {
    const auto& day = m_model->model();
    // Without a day the kind is empty, which equals none of the names below, so the general empty
    // state is shown.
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
        // The caller expects a single widget, so the two notices share a wrapper that owns them.
        // Its zero margins let them line up with the other content of the column; the gap of 14 is
        // theirs alone.
        auto* column = new QWidget(m_column);
        column->setObjectName(QStringLiteral("fallbackNotices"));
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(14);
        // The outer condition lets in two kinds, so the else branch means recoveryUsed. A third
        // kind added above would show the recovery text unless it gets its own branch here.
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
    // Covers a missing day, an empty kind and a kind that is not named above.
    return new NativeEmptyState(QStringLiteral("No task to show right now"),
                                QStringLiteral("Add a task or check your week."),
                                QStringLiteral("Add a task"), addTask, m_column);
}
