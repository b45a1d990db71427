#include "schoolpages/NativeSchoolConnectionPage.h"

#include "brand/BrandTheme.h"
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
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* symbolLabel(const QString& symbol, int size, const QColor& tint, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setPixmap(Symbols::pixmap(symbol, size, tint));
    icon->setProperty("symbol", symbol);
    return icon;
}

// One line of the health card, with its rule under it from 46 px in.
QWidget* healthRow(const QString& symbol, const QString& title, const QString& note, const QString& value,
                   bool ok, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("healthRow"));
    row->setProperty("ok", ok);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(14, 14, 14, 14);
    line->setSpacing(12);
    auto* icon = symbolLabel(symbol, 18, Brand::accent, row);
    icon->setFixedWidth(22);
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(Kit::label(title, Brand::font(12, QFont::DemiBold), Brand::bright, row,
                                QStringLiteral("healthTitleLabel")));
    texts->addWidget(
        Kit::label(note, Brand::font(10), Brand::secondary, row, QStringLiteral("healthNoteLabel")));
    line->addLayout(texts, 1);
    line->addWidget(new SchoolStatusDot(7, ok ? Brand::success : Brand::warning, row), 0, Qt::AlignVCenter);
    auto* valueLabel = Kit::label(value, Brand::monospacedFont(9, QFont::DemiBold), Brand::secondary, row,
                                  QStringLiteral("healthValueLabel"));
    valueLabel->setWordWrap(false);
    line->addWidget(valueLabel);
    stack->addLayout(line);
    auto* rule = new QHBoxLayout;
    rule->setContentsMargins(46, 0, 0, 0);
    rule->addWidget(schoolHairline(row));
    stack->addLayout(rule);
    return row;
}

QWidget* figure(const QString& caption, const QString& value, const QString& name, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(Kit::label(caption, Brand::monospacedFont(9, QFont::DemiBold), Brand::muted, box));
    auto* valueLabel = Kit::label(value, Brand::font(12, QFont::Medium), Brand::bright, box, name);
    valueLabel->setWordWrap(false);
    column->addWidget(valueLabel);
    return box;
}

}  // namespace

NativeSchoolConnectionPage::NativeSchoolConnectionPage(std::function<void(const QString&)> onOpenWeb,
                                                       NativeWorkspaceNavigation& navigation, QWidget* parent,
                                                       SchoolConnectionActions actions)
    : QWidget(parent), m_model(std::move(actions)), m_onOpenWeb(std::move(onOpenWeb)) {
    setObjectName(QStringLiteral("schoolConnectionPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_column = new NativePageColumn(820, 32, 20, this);
    layout->addWidget(m_column);
    NativeWorkspaceNavigation* nav = &navigation;
    m_column->addRow(new NativeRouteBackButton(
        QStringLiteral("Back"), [nav] { nav->back(NativeWorkspaceTab::profile); }, m_column));
    m_column->addRow(new NativeProfileSettingsHeading(
        QStringLiteral("School connection"),
        QStringLiteral("Your school portal, this computer and your phone in one status view."), m_column));
    connect(&m_model, &NativeSchoolConnectionPageModel::changed, this, &NativeSchoolConnectionPage::render);
}

void NativeSchoolConnectionPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_loadedOnce) return;
    m_loadedOnce = true;
    m_model.load();
}

void NativeSchoolConnectionPage::render() {
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(m_column->column());
    m_content->setObjectName(QStringLiteral("schoolConnectionContent"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    m_column->addRow(m_content);

    const bool haveSnapshot = m_model.snapshot().has_value();
    if (m_model.isLoading() && !haveSnapshot) {
        auto* card = new NativeProfileSettingsPanel(m_content);
        card->setObjectName(QStringLiteral("loadingCard"));
        card->body()->setContentsMargins(20, 20, 20, 20);
        auto* bar = new QProgressBar(card);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                          "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                               .arg(Brand::hairline.name(), Brand::accent.name()));
        card->body()->addWidget(bar);
        card->body()->addWidget(Kit::label(QStringLiteral("Loading school connection…"), Brand::font(12),
                                           Brand::secondary, card, QStringLiteral("loadingLabel")));
        column->addWidget(card);
    }
    if (m_model.error()) {
        auto* card = new NativeProfileSettingsPanel(m_content);
        card->setObjectName(QStringLiteral("errorCard"));
        card->body()->setContentsMargins(20, 18, 20, 18);
        card->body()->setSpacing(12);
        card->body()->addWidget(
            Kit::label(*m_model.error(), Brand::font(12), Brand::danger, card, QStringLiteral("errorLabel")));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        auto* retry = new QPushButton(QStringLiteral("Try again"), card);
        retry->setObjectName(QStringLiteral("tryAgainButton"));
        BrandGhostButtonStyle::shared().apply(retry);
        connect(retry, &QPushButton::clicked, this, [this] { m_model.load(); });
        buttons->addWidget(retry);
        if (!haveSnapshot) {
            auto* signIn = new QPushButton(QStringLiteral("Sign in"), card);
            signIn->setObjectName(QStringLiteral("signInButton"));
            BrandPrimaryButtonStyle::shared().apply(signIn);
            connect(signIn, &QPushButton::clicked, this,
                    [this] { m_onOpenWeb(QStringLiteral("/native-login")); });
            buttons->addWidget(signIn);
        }
        buttons->addStretch(1);
        card->body()->addLayout(buttons);
        column->addWidget(card);
    }
    if (!haveSnapshot) return;
    column->addWidget(heroCard());
    column->addWidget(healthCard());
    column->addWidget(actionCard());
}

QWidget* NativeSchoolConnectionPage::heroCard() {
    auto* card = new NativeProfileSettingsPanel(m_content);
    card->setObjectName(QStringLiteral("heroCard"));
    card->body()->setContentsMargins(20, 20, 20, 20);
    card->body()->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->addWidget(Kit::label(m_model.eyebrow(), Brand::monospacedFont(10, QFont::DemiBold, 0.7),
                              Brand::secondary, card, QStringLiteral("eyebrowLabel")),
                   1);
    const bool healthy = m_model.healthy();
    const QColor badgeColor = healthy ? Brand::success : Brand::warning;
    top->addWidget(symbolLabel(
        healthy ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle"), 12,
        badgeColor, card));
    auto* badge =
        Kit::label(healthy ? QStringLiteral("CONNECTED") : QStringLiteral("NEEDS ATTENTION"),
                   Brand::monospacedFont(9, QFont::DemiBold), badgeColor, card, QStringLiteral("badgeLabel"));
    badge->setWordWrap(false);
    top->addWidget(badge);
    card->body()->addLayout(top);
    card->body()->addWidget(Kit::label(m_model.title(), Brand::font(28, QFont::DemiBold), Brand::bright, card,
                                       QStringLiteral("titleLabel")));
    card->body()->addWidget(
        Kit::label(m_model.body(), Brand::font(13), Brand::secondary, card, QStringLiteral("bodyLabel")));
    auto* figures = new QHBoxLayout;
    figures->setSpacing(24);
    figures->addWidget(figure(QStringLiteral("LAST SYNC"),
                              profileDateTime(m_model.snapshot()->state.lastSyncAt),
                              QStringLiteral("lastSyncLabel"), card));
    figures->addWidget(figure(QStringLiteral("ITEMS"), QString::number(m_model.itemCount()),
                              QStringLiteral("itemsLabel"), card));
    figures->addStretch(1);
    card->body()->addLayout(figures);
    return card;
}

QWidget* NativeSchoolConnectionPage::healthCard() {
    const auto& state = m_model.snapshot()->state;
    auto* card = new NativeProfileSettingsPanel(m_content);
    card->setObjectName(QStringLiteral("healthCard"));
    card->body()->setSpacing(0);
    const bool connected = m_model.connected();
    card->body()->addWidget(
        healthRow(QStringLiteral("building.columns"), m_model.schoolRowTitle(), m_model.schoolRowNote(),
                  connected ? QStringLiteral("CONNECTED") : QStringLiteral("DISCONNECTED"), connected, card));
    card->body()->addWidget(healthRow(
        QStringLiteral("desktopcomputer"), m_model.computerRowTitle(), m_model.computerRowNote(),
        state.macOnline ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE"), state.macOnline, card));
    card->body()->addWidget(
        healthRow(QStringLiteral("iphone"), QStringLiteral("Phone"), QStringLiteral("Orvanta mobile"),
                  state.phonePaired ? QStringLiteral("PAIRED") : QStringLiteral("NOT PAIRED"),
                  state.phonePaired, card));
    return card;
}

QWidget* NativeSchoolConnectionPage::actionCard() {
    auto* card = new NativeProfileSettingsPanel(m_content);
    card->setObjectName(QStringLiteral("actionCard"));
    card->body()->setContentsMargins(18, 18, 18, 18);
    card->body()->setSpacing(12);
    if (const QString problem = m_model.watcherProblem(); !problem.isEmpty()) {
        card->body()->addWidget(Kit::label(problem, Brand::font(12), Brand::warning, card,
                                           QStringLiteral("watcherProblemLabel")));
    }
    auto* primary = new QPushButton(m_model.primaryActionTitle(), card);
    primary->setObjectName(QStringLiteral("primaryActionButton"));
    BrandPrimaryButtonStyle::shared().apply(primary);
    // Disabled while a run is under way: the style draws it raised grey, its "Working…" still
    // readable.
    primary->setProperty("busy", m_model.isBusy());
    primary->setEnabled(!m_model.isBusy());
    connect(primary, &QPushButton::clicked, this, [this] { m_model.runPrimaryAction(); });
    card->body()->addWidget(primary, 0, Qt::AlignLeft);
    if (NativeSchoolConnectionPageModel::hasSavedConnection()) {
        auto* disconnect = Kit::plainButton(QStringLiteral("Disconnect school from this computer"),
                                            Brand::font(11, QFont::DemiBold), Brand::danger, card,
                                            QStringLiteral("disconnectButton"));
        connect(disconnect, &QPushButton::clicked, this, &NativeSchoolConnectionPage::confirmDisconnect);
        card->body()->addWidget(disconnect, 0, Qt::AlignLeft);
    }
    card->body()->addWidget(Kit::label(
        QStringLiteral(
            "Your school password and cookies stay in the browser profile on this computer; Orvanta "
            "receives normalized academic records, not your login credentials."),
        Brand::font(11), Brand::secondary, card, QStringLiteral("privacyNoteLabel")));
    return card;
}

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
    connect(cancel, &QPushButton::clicked, sheet, &QObject::deleteLater);
    connect(confirm, &QPushButton::clicked, this, [this, sheet] {
        sheet->deleteLater();
        m_model.disconnectSchool();
    });
    connect(sheet, &NativeSheet::dismissedByUser, sheet, &QObject::deleteLater);
    sheet->show();
}
