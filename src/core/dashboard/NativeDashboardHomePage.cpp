/*
 * Shows the dashboard's home page as a header that is built once and a block below it that is
 * rebuilt whenever the model reports a change. Showing the page asks the model to load; its
 * changed signal then leads to rebuild, which picks an error, loading, first-use or progress view
 * from the model's state. The widgets keep no data of their own: clicks go back to the model,
 * which opens a workspace tab or a web path.
 */
#include "dashboard/NativeDashboardHomePage.h"

#include "brand/BrandTheme.h"
#include "brand/Symbols.h"
#include "dashboard/DashboardPageKit.h"
#include "dashboard/NativeDashboardHomePageModel.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

using Model = NativeDashboardHomePageModel;

// Shows the text as given, unlike the heading's eyebrow, which is upper-cased on the way, so the
// literals passed here are already in capitals.
QLabel* eyebrow(const QString& text, qreal tracking, QWidget* parent) {
    return dashboardText(text, Brand::monospacedFont(9, QFont::DemiBold, tracking), Brand::muted, parent);
}

}  // namespace

// A null navigation falls back to the shared one, so m_navigation is usable from then on. Members
// are initialised in declaration order, so it must stay declared before m_model, which receives
// it.
NativeDashboardHomePage::NativeDashboardHomePage(std::function<void(const QString&)> onOpenWeb,
                                                 NativeWorkspaceNavigation* navigation, QWidget* parent)
    : QWidget(parent),
      m_navigation(navigation ? navigation : &NativeWorkspaceNavigation::shared()),
      m_model(new NativeDashboardHomePageModel(std::move(onOpenWeb), m_navigation, this)),
      m_page(new DashboardPage(this)) {
    setObjectName(QStringLiteral("NativeDashboardHomePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(16);
    // The stretch of 1 gives the heading all spare width and keeps the Chat button at the right
    // edge.
    headerRow->addWidget(
        new DashboardHeading(QStringLiteral("Dashboard"), QStringLiteral("Progress"),
                             QStringLiteral("One read on what is moving, what is due, and what to do next."),
                             std::nullopt, m_navigation, header),
        1);
    auto* chat = dashboardPrimaryButton(QStringLiteral("Chat"), header);
    chat->setObjectName(QStringLiteral("chatButton"));
    chat->setAccessibleName(QStringLiteral("Open Orvanta Chat"));
    chat->setIcon(
        QIcon(Symbols::pixmap(QStringLiteral("message"), 13, Brand::onAccent, devicePixelRatioF())));
    connect(chat, &QPushButton::clicked, this, [this] { m_model->openWeb(QStringLiteral("/chat")); });
    headerRow->addWidget(chat, 0, Qt::AlignTop);
    // Added before the first rebuild, so that the replaceable block comes below the header.
    m_page->addRow(header);

    connect(m_model, &NativeDashboardHomePageModel::changed, this, &NativeDashboardHomePage::rebuild);
    // Draws the model's starting state at once, without waiting for a first changed signal.
    rebuild();
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored, and do not reload. Each time the application itself shows the page, the model is asked
// to load again.
void NativeDashboardHomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) m_model->load();
}

// The order of the branches keeps data on screen. Error and loading count only while there is no
// bootstrap, so a reload that fails after a good one still reaches the last branch and shows the
// earlier data. With no error, no loading and no bootstrap the block stays empty.
void NativeDashboardHomePage::rebuild() {
    QVBoxLayout* column = m_page->replaceBlock();
    // The parent for everything built here, so that the widgets go away together with the block at
    // the next rebuild.
    QWidget* block = column->parentWidget();
    const auto& bootstrap = m_model->bootstrap();
    if (m_model->error() && !bootstrap) {
        column->addWidget(dashboardStateCard(
            QStringLiteral("Progress unavailable"), *m_model->error(), QStringLiteral("Try again"),
            [this] { m_model->load(); }, block));
        // Offered below the error card, and so never while earlier data is still shown.
        if (m_model->offersPhoneSignIn()) {
            auto* phone = dashboardGhostButton(QStringLiteral("Sign in from phone"), block);
            phone->setObjectName(QStringLiteral("phoneSignInButton"));
            connect(phone, &QPushButton::clicked, this, [this] { m_model->show(NativeWorkspaceTab::sync); });
            column->addWidget(phone, 0, Qt::AlignLeft);
        }
    } else if (m_model->loading() && !bootstrap) {
        column->addWidget(new DashboardLoadingRows(block));
    } else if (bootstrap) {
        // Without a baseline this card takes the place of the whole progress view. The history
        // button below is added in both cases.
        if (m_model->showsNoBaseline()) {
            column->addWidget(dashboardStateCard(
                QStringLiteral("Your progress starts with a review"),
                QStringLiteral(
                    "Review a draft to establish a baseline. Your next review will show exactly what moved."),
                QStringLiteral("Review draft"), [this] { m_model->show(NativeWorkspaceTab::draftEditor); },
                block));
        } else {
            column->addWidget(progressHome());
        }
        auto* history = dashboardGhostButton(QStringLiteral("Saved review history"), block);
        history->setObjectName(QStringLiteral("historyButton"));
        connect(history, &QPushButton::clicked, this,
                [this] { m_model->openWeb(QStringLiteral("/record-history")); });
        column->addWidget(history, 0, Qt::AlignLeft);
    }
}

// Made without a parent: the caller has to put the result in a layout, which then takes it over,
// as rebuild does.
QWidget* NativeDashboardHomePage::progressHome() {
    auto* home = new QWidget;
    auto* column = new QVBoxLayout(home);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    // Fetched once and used for both the focus card and the "why this" panel, so the two describe
    // the same suggestion.
    const auto focus = m_model->focusCard();

    // The focus card.
    auto* focusPanel = new DashboardPanel(home);
    focusPanel->setObjectName(QStringLiteral("focusPanel"));
    auto* focusColumn = focusPanel->content();
    focusColumn->setSpacing(18);
    focusColumn->addWidget(eyebrow(QStringLiteral("FOCUS"), 0.8, focusPanel));
    // With no focus the panel stays in place and offers a review, while the status cards still
    // follow and the "why this" panel is left out.
    if (!focus) {
        focusColumn->addWidget(
            dashboardText(QStringLiteral("Review a draft to get a criterion-level next move."),
                          Brand::font(14), Brand::secondary, focusPanel));
        auto* review = dashboardPrimaryButton(QStringLiteral("Review draft"), focusPanel);
        connect(review, &QPushButton::clicked, this,
                [this] { m_model->show(NativeWorkspaceTab::draftEditor); });
        focusColumn->addWidget(review, 0, Qt::AlignLeft);
    } else {
        auto* top = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* title =
            dashboardText(focus->title, Brand::font(24, QFont::DemiBold), Brand::bright, focusPanel);
        title->setObjectName(QStringLiteral("focusTitleLabel"));
        title->setWordWrap(true);  // a plan's title from the service may run long
        texts->addWidget(title);
        auto* sentence = dashboardText(focus->sentence, Brand::font(13), Brand::secondary, focusPanel);
        sentence->setObjectName(QStringLiteral("focusSentenceLabel"));
        sentence->setWordWrap(true);
        texts->addWidget(sentence);
        // The texts take the spare width and wrap, so the score and its change keep their full
        // size at the top right.
        top->addLayout(texts, 1);
        auto* score =
            dashboardText(focus->score, Brand::monospacedFont(19, QFont::DemiBold), Brand::bright, focusPanel);
        score->setObjectName(QStringLiteral("focusScoreLabel"));
        top->addWidget(score, 0, Qt::AlignTop);
        top->addSpacing(10);
        top->addWidget(dashboardText(focus->change, Brand::monospacedFont(11, QFont::DemiBold),
                                     dashboardToneColor(focus->changeTone), focusPanel),
                       0, Qt::AlignTop);
        focusColumn->addLayout(top);
        focusColumn->addWidget(dashboardHairline(focusPanel));
        // Not drawn as a card, because it already lies inside the focus panel.
        auto* link = new DashboardTapArea(false, 0, focusPanel);
        link->setObjectName(QStringLiteral("focusLink"));
        auto* linkRow = new QHBoxLayout;
        linkRow->addWidget(
            dashboardText(focus->linkLabel, Brand::font(12, QFont::DemiBold), Brand::accent, link));
        linkRow->addStretch(1);
        linkRow->addWidget(dashboardSymbol(QStringLiteral("arrow.right"), 12, Brand::accent, link));
        link->content()->addLayout(linkRow);
        // Copied out because the focus is local to this method, while the click comes long after
        // it has returned.
        const NativeWorkspaceTab tab = focus->linkTab;
        // Has to follow the filling of the row. The arrow is a pixmap label without text, so the
        // name is the link's label alone.
        link->nameFromFace();
        connect(link, &DashboardTapArea::clicked, this, [this, tab] { m_model->show(tab); });
        focusColumn->addWidget(link);
    }
    column->addWidget(focusPanel);

    // The status cards.
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    // The entries may not outlive the loop, so the click handler below captures a copy of the tab
    // and not the entry itself.
    for (const auto& status : m_model->statusCards()) {
        auto* card = new DashboardTapArea(true, 18, home);
        card->setObjectName(QStringLiteral("statusCard"));
        auto* cardColumn = card->content();
        cardColumn->setSpacing(8);
        cardColumn->addWidget(eyebrow(status.label, 0.7, card));
        auto* value = dashboardText(status.value, Brand::font(28, QFont::DemiBold), Brand::bright, card);
        value->setObjectName(QStringLiteral("statusValueLabel"));
        cardColumn->addWidget(value);
        cardColumn->addWidget(dashboardText(status.note, Brand::font(12), Brand::secondary, card));
        const NativeWorkspaceTab tab = status.tab;
        // The labels were created in reading order, so the name gives label, value and note,
        // separated by commas.
        card->nameFromFace();
        connect(card, &DashboardTapArea::clicked, this, [this, tab] { m_model->show(tab); });
        // Equal stretch gives the cards equal widths. Top alignment leaves each at its own height
        // instead of stretching it to the tallest.
        cards->addWidget(card, 1, Qt::AlignTop);
    }
    column->addLayout(cards);

    // Why this.
    if (focus) {
        auto* why = new DashboardPanel(home);
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(eyebrow(QStringLiteral("WHY THIS"), 0.7, why));
        auto* text = dashboardText(focus->why, Brand::font(12), Brand::secondary, why);
        text->setWordWrap(true);
        texts->addWidget(text);
        row->addLayout(texts, 1);
        auto* see = dashboardGhostButton(QStringLiteral("See why"), why);
        see->setObjectName(QStringLiteral("seeWhyButton"));
        // Leads to the progress tab in every case, whereas the focus card's link follows the tab
        // chosen by the model.
        connect(see, &QPushButton::clicked, this, [this] { m_model->show(NativeWorkspaceTab::progress); });
        row->addWidget(see, 0, Qt::AlignVCenter);
        why->content()->addLayout(row);
        column->addWidget(why);
    }
    return home;
}
