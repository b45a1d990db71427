/*
 * Builds a single status page for the school link and redraws it from its model. The constructor
 * makes the cards once, keeps pointers to the labels and buttons that change, and connects the
 * model's changed signal to render(), which fills the texts and decides which cards show. Button
 * presses go to the model or to the web callback and write nothing to the labels themselves. The
 * first show starts the status watch and then the first load; later shows just start the watch
 * again. Disconnecting asks for confirmation in a sheet before the model is told.
 */
#include "schoolpages/NativeSchoolConnectionPage.h"

#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"
#include "brand/KitKeep.h"
#include "brand/KitPainting.h"
#include "brand/NativePageKit.h"
#include "brand/NativeProfileSettingsHeading.h"
#include "brand/NativeProfileSettingsPanel.h"
#include "brand/NativeRouteBackButton.h"
#include "brand/NativeSheet.h"
#include "brand/Symbols.h"
#include "schoolpages/SchoolWidgets.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Makes an icon that keeps one symbol and tint. The health rows use it; the badge, whose look
// changes with the state, goes through setSymbol() instead.
QLabel* symbolLabel(const QString& symbol, int size, const QColor& tint, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setPixmap(Symbols::pixmap(symbol, size, tint));
    icon->setProperty("symbol", symbol);
    return icon;
}

// A figure over its caption; its value label is `*value`.
QWidget* figure(const QString& caption, const QString& name, QLabel** value, QWidget* parent) {
    // The box owns both labels, so the pointer written to `*value` is good for as long as the box
    // lives.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(Kit::label(caption, Brand::monospacedFont(9, QFont::DemiBold), Brand::muted, box));
    *value = Kit::label(QString(), Brand::font(12, QFont::Medium), Brand::bright, box, name);
    (*value)->setWordWrap(false);
    column->addWidget(*value);
    return box;
}

// Draws only when the symbol or tint differs from what the label's properties recorded, so
// repeated renders make no new pixmap. The size is not compared: a label has to keep one size, as
// a change of size alone would be skipped. A fresh label has neither property, so its first call
// draws.
void setSymbol(QLabel* icon, const QString& symbol, int size, const QColor& tint) {
    if (icon->property("symbol").toString() == symbol && icon->property("tint").value<QColor>() == tint) return;
    icon->setPixmap(Symbols::pixmap(symbol, size, tint));
    icon->setProperty("symbol", symbol);
    icon->setProperty("tint", tint);
}

}  // namespace

// The card methods fill the member pointers, so they must run before the tab chain is set and
// before the first render(), which uses several of them without a null check.
NativeSchoolConnectionPage::NativeSchoolConnectionPage(std::function<void(const QString&)> onOpenWeb,
                                                       NativeWorkspaceNavigation& navigation, QWidget* parent,
                                                       SchoolConnectionActions actions)
    : QWidget(parent), m_model(std::move(actions)), m_onOpenWeb(std::move(onOpenWeb)) {
    setObjectName(QStringLiteral("schoolConnectionPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_column = new NativePageColumn(820, 32, 20, this);
    layout->addWidget(m_column);
    // The back button's handler keeps this plain pointer, so the navigation has to outlive the
    // button.
    NativeWorkspaceNavigation* nav = &navigation;
    m_column->addRow(new NativeRouteBackButton(
        QStringLiteral("Back"), [nav] { nav->back(NativeWorkspaceTab::profile); }, m_column));
    m_column->addRow(new NativeProfileSettingsHeading(
        QStringLiteral("School connection"),
        QStringLiteral("Your school portal, this computer and your phone in one status view."), m_column));
    auto* content = new QWidget(m_column->column());
    content->setObjectName(QStringLiteral("schoolConnectionContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(loadingCard());
    column->addWidget(errorCard());
    // Wraps the three cards that need a snapshot, so that render() can show or hide them as one
    // part.
    m_cards = new QWidget(content);
    auto* cards = new QVBoxLayout(m_cards);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(20);
    cards->addWidget(heroCard());
    cards->addWidget(healthCard());
    cards->addWidget(actionCard());
    column->addWidget(m_cards);
    m_column->addRow(content);
    // Follows the page from top to bottom: the error card's two buttons, then the action card's
    // two.
    Kit::chainTabs({m_retryButton, m_signInButton, m_primaryButton, m_disconnectButton});
    connect(&m_model, &NativeSchoolConnectionPageModel::changed, this, &NativeSchoolConnectionPage::render);
    // The watch is wired to the model and not to render(): a changed status file has to be read by
    // a load before there is anything new to draw.
    connect(&m_statusWatch, &SchoolStatusWatch::changed, &m_model,
            &NativeSchoolConnectionPageModel::statusFileChanged);
    // Settles the page before its first show. With no snapshot, no error and no load running, all
    // three parts are hidden until showEvent() starts the load.
    render();
}

// Only the dot changes colour with `ok`; the value text keeps the colour it was made with. The
// property records the same answer on the row widget.
void NativeSchoolConnectionPage::HealthRow::show(const QString& titleText, const QString& noteText,
                                                 const QString& valueText, bool ok) {
    row->setProperty("ok", ok);
    title->setText(titleText);
    note->setText(noteText);
    dot->setColor(ok ? Brand::success : Brand::warning);
    value->setText(valueText);
}

void NativeSchoolConnectionPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Watching before the first load reads the file: a check that ends in between loads again.
    m_statusWatch.start();
    // The first load runs once per page, not once per show. Coming back finds the cards as they
    // were, and further loads come from the status watch, a retry or an action.
    if (m_loadedOnce) return;
    m_loadedOnce = true;
    m_model.load();
}

void NativeSchoolConnectionPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window or another desktop still shows the page; leaving it stops the watch.
    if (!event->spontaneous()) m_statusWatch.stop();
}

// May run any number of times and in any state, since it makes no widgets and only applies what
// the model says now. The visibility of the parts is settled last, after their texts are set, so a
// part appears already filled.
void NativeSchoolConnectionPage::render() {
    const bool haveSnapshot = m_model.snapshot().has_value();
    // A reload with a snapshot in hand leaves the cards in place: isLoading() true and
    // haveSnapshot true give false here, so the progress bar doesn't come back over content that
    // can still be read.
    const bool loading = m_model.isLoading() && !haveSnapshot;
    const bool failed = m_model.error().has_value();
    // The old text stays in the label when the error clears, as the card is hidden then. During a
    // retry without a snapshot the loading and error cards can stand together, because load()
    // clears the error when it succeeds, not when it starts.
    if (failed) m_errorLabel->setText(*m_model.error());
    // "Try again" keeps the focus while its load runs; presses meanwhile are dropped.
    BrandKeyboard::setBusy(m_retryButton, m_model.isLoading());
    // A failed reload can show the error above cards that are still filled. Signing in from here
    // is offered only while there is no snapshot at all.
    m_signInButton->setVisible(!haveSnapshot);

    // title(), body() and itemCount() read the snapshot without checking for it, so they may be
    // called only inside this block.
    if (haveSnapshot) {
        const auto& state = m_model.snapshot()->state;
        m_eyebrow->setText(m_model.eyebrow());
        // Asks for more than the school link. With the school connected and the phone unpaired,
        // the badge says NEEDS ATTENTION while the school row below says CONNECTED.
        const bool healthy = m_model.healthy();
        const QColor badgeColor = healthy ? Brand::success : Brand::warning;
        setSymbol(m_badgeIcon,
                  healthy ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle"), 12,
                  badgeColor);
        m_badge->setText(healthy ? QStringLiteral("CONNECTED") : QStringLiteral("NEEDS ATTENTION"));
        Kit::setLabelColor(m_badge, badgeColor);
        m_title->setText(m_model.title());
        m_body->setText(m_model.body());
        m_lastSync->setText(profileDateTime(state.lastSyncAt));
        m_items->setText(QString::number(m_model.itemCount()));
        // The local status decides this when there is one, so the row can differ from the
        // connection the service reports in `state`.
        const bool connected = m_model.connected();
        m_schoolRow.show(m_model.schoolRowTitle(), m_model.schoolRowNote(),
                         connected ? QStringLiteral("CONNECTED") : QStringLiteral("DISCONNECTED"), connected);
        m_computerRow.show(m_model.computerRowTitle(), m_model.computerRowNote(),
                           state.macOnline ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE"), state.macOnline);
        m_phoneRow.show(QStringLiteral("Phone"), QStringLiteral("Orvanta mobile"),
                        state.phonePaired ? QStringLiteral("PAIRED") : QStringLiteral("NOT PAIRED"),
                        state.phonePaired);
    }
    // Set outside the snapshot block because the problem comes from the watcher, not from the
    // service. The label still sits inside m_cards, so it is seen only once there is a snapshot.
    const QString problem = m_model.watcherProblem();
    m_watcherProblem->setText(problem);
    m_watcherProblem->setVisible(!problem.isEmpty());
    m_primaryButton->setText(m_model.primaryActionTitle());
    // A run keeps its button busy with the focus it has ("Working…"), deaf to presses.
    BrandKeyboard::setBusy(m_primaryButton, m_model.isBusy());
    // Asked anew on each render, so the button goes at the first render after the saved connection
    // is removed. The focus is handed over before hiding, as Qt would otherwise move it along the
    // tab chain by itself.
    const bool saved = NativeSchoolConnectionPageModel::hasSavedConnection();
    if (!saved) Kit::handFocus(m_disconnectButton, m_primaryButton);
    m_disconnectButton->setVisible(saved);

    // What comes in takes the focus from what goes: a failed card's "Try again" hands it to the
    // cards' next step.
    Kit::showParts({{m_loadingCard, loading}, {m_errorCard, failed}, {m_cards, haveSnapshot}},
                   haveSnapshot ? m_primaryButton : nullptr);
}

// Like the other card methods, this returns a panel without a parent; the layout the constructor
// adds it to gives it one. It is meant to be called once, since a second call would point the
// member at another card.
QWidget* NativeSchoolConnectionPage::loadingCard() {
    auto* card = new NativeProfileSettingsPanel;
    card->setObjectName(QStringLiteral("loadingCard"));
    card->body()->setContentsMargins(20, 20, 20, 20);
    auto* bar = new QProgressBar(card);
    // A minimum and maximum of 0 make Qt draw a busy bar without a percentage, which suits a load
    // that reports no progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                      "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                           .arg(Brand::hairline.name(), Brand::accent.name()));
    card->body()->addWidget(bar);
    card->body()->addWidget(Kit::label(QStringLiteral("Loading school connection…"), Brand::font(12),
                                       Brand::secondary, card, QStringLiteral("loadingLabel")));
    m_loadingCard = card;
    return card;
}

QWidget* NativeSchoolConnectionPage::errorCard() {
    auto* card = new NativeProfileSettingsPanel;
    card->setObjectName(QStringLiteral("errorCard"));
    card->body()->setContentsMargins(20, 18, 20, 18);
    card->body()->setSpacing(12);
    m_errorLabel = Kit::label(QString(), Brand::font(12), Brand::danger, card, QStringLiteral("errorLabel"));
    card->body()->addWidget(m_errorLabel);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_retryButton = new QPushButton(QStringLiteral("Try again"), card);
    m_retryButton->setObjectName(QStringLiteral("tryAgainButton"));
    BrandGhostButtonStyle::shared().apply(m_retryButton);
    // The task that load() returns is dropped here. A QCoro task runs on without its handle, and
    // the outcome reaches the page through the model's state.
    connect(m_retryButton, &QPushButton::clicked, this, [this] { m_model.load(); });
    buttons->addWidget(m_retryButton);
    m_signInButton = new QPushButton(QStringLiteral("Sign in"), card);
    m_signInButton->setObjectName(QStringLiteral("signInButton"));
    BrandPrimaryButtonStyle::shared().apply(m_signInButton);
    // How the path is opened is up to the callback given to the constructor. It is called without
    // a test for an empty function, so one must be supplied.
    connect(m_signInButton, &QPushButton::clicked, this, [this] { m_onOpenWeb(QStringLiteral("/native-login")); });
    buttons->addWidget(m_signInButton);
    buttons->addStretch(1);
    card->body()->addLayout(buttons);
    m_errorCard = card;
    return card;
}

// The labels start empty because this card stays hidden until there is a snapshot, and render()
// fills them before showing it.
QWidget* NativeSchoolConnectionPage::heroCard() {
    auto* card = new NativeProfileSettingsPanel;
    card->setObjectName(QStringLiteral("heroCard"));
    card->body()->setContentsMargins(20, 20, 20, 20);
    card->body()->setSpacing(12);
    auto* top = new QHBoxLayout;
    m_eyebrow = Kit::label(QString(), Brand::monospacedFont(10, QFont::DemiBold, 0.7), Brand::secondary, card,
                           QStringLiteral("eyebrowLabel"));
    // The stretch gives the eyebrow the spare width, which pushes the icon and badge to the right
    // edge.
    top->addWidget(m_eyebrow, 1);
    // Left without a pixmap: setSymbol() finds no recorded symbol on it and draws at the first
    // render that has a snapshot.
    m_badgeIcon = new QLabel(card);
    top->addWidget(m_badgeIcon);
    m_badge = Kit::label(QString(), Brand::monospacedFont(9, QFont::DemiBold), Brand::success, card,
                         QStringLiteral("badgeLabel"));
    m_badge->setWordWrap(false);
    top->addWidget(m_badge);
    card->body()->addLayout(top);
    m_title = Kit::label(QString(), Brand::font(28, QFont::DemiBold), Brand::bright, card, QStringLiteral("titleLabel"));
    card->body()->addWidget(m_title);
    m_body = Kit::label(QString(), Brand::font(13), Brand::secondary, card, QStringLiteral("bodyLabel"));
    card->body()->addWidget(m_body);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(24);
    // The value label comes back through the pointer argument, so render() can change the figure
    // while its caption stays as made.
    figures->addWidget(figure(QStringLiteral("LAST SYNC"), QStringLiteral("lastSyncLabel"), &m_lastSync, card));
    figures->addWidget(figure(QStringLiteral("ITEMS"), QStringLiteral("itemsLabel"), &m_items, card));
    figures->addStretch(1);
    card->body()->addLayout(figures);
    return card;
}

QWidget* NativeSchoolConnectionPage::healthCard() {
    auto* card = new NativeProfileSettingsPanel;
    card->setObjectName(QStringLiteral("healthCard"));
    // No spacing between rows: each brings its own margins of 14, and its hairline closes it off
    // from the next.
    card->body()->setSpacing(0);
    // Builds one row and returns its pointers by value. The widgets belong to the card, so the
    // copies kept in the members need no cleanup. The texts are empty until render() calls show()
    // on the row.
    const auto addRow = [card](const QString& symbol) {
        HealthRow made;
        made.row = new QWidget(card);
        made.row->setObjectName(QStringLiteral("healthRow"));
        auto* stack = new QVBoxLayout(made.row);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(14, 14, 14, 14);
        line->setSpacing(12);
        auto* icon = symbolLabel(symbol, 18, Brand::accent, made.row);
        icon->setFixedWidth(22);
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        made.title = Kit::label(QString(), Brand::font(12, QFont::DemiBold), Brand::bright, made.row,
                                QStringLiteral("healthTitleLabel"));
        made.note = Kit::label(QString(), Brand::font(10), Brand::secondary, made.row,
                               QStringLiteral("healthNoteLabel"));
        texts->addWidget(made.title);
        texts->addWidget(made.note);
        line->addLayout(texts, 1);
        made.dot = new SchoolStatusDot(7, Brand::warning, made.row);
        line->addWidget(made.dot, 0, Qt::AlignVCenter);
        made.value = Kit::label(QString(), Brand::monospacedFont(9, QFont::DemiBold), Brand::secondary, made.row,
                                QStringLiteral("healthValueLabel"));
        made.value->setWordWrap(false);
        line->addWidget(made.value);
        stack->addLayout(line);
        auto* rule = new QHBoxLayout;
        // The texts start at 14 + 22 + 12 = 48 (margin, icon, spacing) and the icon ends at 36, so
        // a hairline from 46 lines up roughly with the texts and leaves the icon's column open.
        rule->setContentsMargins(46, 0, 0, 0);
        rule->addWidget(schoolHairline(made.row));
        stack->addLayout(rule);
        card->body()->addWidget(made.row);
        return made;
    };
    m_schoolRow = addRow(QStringLiteral("building.columns"));
    m_computerRow = addRow(QStringLiteral("desktopcomputer"));
    m_phoneRow = addRow(QStringLiteral("iphone"));
    return card;
}

QWidget* NativeSchoolConnectionPage::actionCard() {
    auto* card = new NativeProfileSettingsPanel;
    card->setObjectName(QStringLiteral("actionCard"));
    card->body()->setContentsMargins(18, 18, 18, 18);
    card->body()->setSpacing(12);
    m_watcherProblem = Kit::label(QString(), Brand::font(12), Brand::warning, card,
                                  QStringLiteral("watcherProblemLabel"));
    card->body()->addWidget(m_watcherProblem);
    m_primaryButton = new QPushButton(card);
    m_primaryButton->setObjectName(QStringLiteral("primaryActionButton"));
    BrandPrimaryButtonStyle::shared().apply(m_primaryButton);
    // The model works out the action at the moment of the press; the text that render() last put
    // on the button plays no part in the choice.
    connect(m_primaryButton, &QPushButton::clicked, this, [this] { m_model.runPrimaryAction(); });
    card->body()->addWidget(m_primaryButton, 0, Qt::AlignLeft);
    m_disconnectButton = Kit::plainButton(QStringLiteral("Disconnect school from this computer"),
                                          Brand::font(11, QFont::DemiBold), Brand::danger, card,
                                          QStringLiteral("disconnectButton"));
    // Only opens the question. Nothing is disconnected until the sheet's own button is pressed.
    connect(m_disconnectButton, &QPushButton::clicked, this, &NativeSchoolConnectionPage::confirmDisconnect);
    card->body()->addWidget(m_disconnectButton, 0, Qt::AlignLeft);
    card->body()->addWidget(Kit::label(
        QStringLiteral(
            "Your school password and cookies stay in the browser profile on this computer; Orvanta "
            "receives normalized academic records, not your login credentials."),
        Brand::font(11), Brand::secondary, card, QStringLiteral("privacyNoteLabel")));
    return card;
}

// Makes a new sheet at each call and keeps no member for it. Cancelling, confirming and dismissing
// each schedule its deletion, and any further way of closing it needs to do the same.
void NativeSchoolConnectionPage::confirmDisconnect() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("disconnectConfirmation"));
    content->setFixedWidth(420);
    Brand::fillBackground(content, Brand::ground);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(Kit::label(QStringLiteral("Disconnect school from this computer?"),
                                 Brand::font(16, QFont::DemiBold), Brand::bright, content));
    column->addWidget(
        Kit::label(QStringLiteral("This removes the saved school connection on this computer. It will "
                                  "not delete your Orvanta account."),
                   Brand::font(12), Brand::secondary, content));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    BrandGhostButtonStyle::shared().apply(cancel);
    auto* confirm = new QPushButton(QStringLiteral("Disconnect"), content);
    confirm->setObjectName(QStringLiteral("confirmDisconnectButton"));
    SchoolDestructiveButtonStyle::shared().apply(confirm);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    auto* sheet = new NativeSheet(content, this);
    // deleteLater() rather than delete, because the signal comes from a button in the sheet's
    // content, which has to survive until its handlers have returned.
    connect(cancel, &QPushButton::clicked, sheet, &QObject::deleteLater);
    // With the page as context, the connection ends if the page is destroyed first. The sheet is
    // let go before the work starts, so it doesn't stay up while the model waits for the
    // disconnect to finish.
    connect(confirm, &QPushButton::clicked, this, [this, sheet] {
        sheet->deleteLater();
        m_model.disconnectSchool();
    });
    connect(sheet, &NativeSheet::dismissedByUser, sheet, &QObject::deleteLater);
    sheet->show();
}
