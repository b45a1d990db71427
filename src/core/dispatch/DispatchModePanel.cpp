#include "dispatch/DispatchModePanel.h"

#include "app/BrandTheme.h"
#include "dispatch/DispatchModeService.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                  const QString& name = {}) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

QFrame* makeCard(QWidget* parent, int margin) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(
        QStringLiteral("QFrame#card { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(Brand::card.name(), Brand::hairline.name()));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(6);
    return card;
}

}  // namespace

DispatchModePanel::DispatchModePanel(DispatchModeService& dispatch, QWidget* parent)
    : QWidget(parent), m_dispatch(&dispatch) {
    setObjectName(QStringLiteral("dispatchPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setStyleSheet(QStringLiteral("background: %1;").arg(Brand::ground.name()));
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 20, 28, 28);
    column->setSpacing(24);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(makeLabel(QStringLiteral("CONNECT YOUR PHONE"),
                                Brand::monospacedFont(11, QFont::Medium, 1.2), Brand::faint, content));
    m_title = makeLabel({}, Brand::font(22, QFont::DemiBold, -0.4), Brand::bright, content,
                        QStringLiteral("titleLabel"));
    m_subtitle = makeLabel({}, Brand::font(13), Brand::muted, content, QStringLiteral("subtitleLabel"));
    header->addWidget(m_title);
    header->addWidget(m_subtitle);
    column->addLayout(header);

    QFrame* explainer = makeCard(content, 14);
    explainer->layout()->addWidget(makeLabel(QStringLiteral("WHAT IS DISPATCH MODE?"),
                                             Brand::monospacedFont(10, QFont::Medium, 1.1), Brand::faint,
                                             explainer));
    explainer->layout()->addWidget(makeLabel(
        QStringLiteral(
            "Dispatch Mode links your phone to this computer over your local network, no internet account "
            "needed. Once linked, your phone can open Scrivane on this computer and keep it from falling "
            "asleep, so it's ready when you need it."),
        Brand::font(12), Brand::secondary, explainer));
    column->addWidget(explainer);

    QFrame* codeCard = makeCard(content, 18);
    codeCard->layout()->setSpacing(10);
    codeCard->layout()->addWidget(makeLabel(QStringLiteral("SCAN OR ENTER"),
                                            Brand::monospacedFont(10, QFont::Medium, 1.1), Brand::faint,
                                            codeCard));
    m_code = makeLabel({}, Brand::monospacedFont(29, QFont::DemiBold, 3.5), Brand::accent, codeCard,
                       QStringLiteral("pairingCodeLabel"));
    codeCard->layout()->addWidget(m_code);
    codeCard->layout()->addWidget(
        makeLabel(QStringLiteral("Scan this with the Orvanta phone app, or enter the six-digit code there."),
                  Brand::font(12), Brand::secondary, codeCard));
    column->addWidget(codeCard);

    auto* rows = new QGridLayout;
    rows->setHorizontalSpacing(12);
    rows->setVerticalSpacing(12);
    rows->setColumnMinimumWidth(0, 126);
    const auto addRow = [&](int row, const QString& name, const QString& objectName) {
        rows->addWidget(makeLabel(name, Brand::monospacedFont(10, QFont::Medium, 0.8), Brand::faint, content),
                        row, 0, Qt::AlignLeft | Qt::AlignTop);
        QLabel* value = makeLabel({}, Brand::font(12), Brand::bright, content, objectName);
        rows->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignTop);
        return value;
    };
    m_phone = addRow(0, QStringLiteral("PHONE"), QStringLiteral("phoneLabel"));
    m_connection = addRow(1, QStringLiteral("CONNECTION"), QStringLiteral("connectionLabel"));
    m_scrivane = addRow(2, QStringLiteral("SCRIVANE"), QStringLiteral("scrivaneLabel"));
    m_sleep = addRow(3, QStringLiteral("SLEEP PREVENTION"), QStringLiteral("sleepLabel"));
    m_lastUpdate = addRow(4, QStringLiteral("LAST UPDATE"), QStringLiteral("lastUpdateLabel"));
    rows->setColumnStretch(2, 1);
    column->addLayout(rows);

    QFrame* alwaysOnCard = makeCard(content, 14);
    m_alwaysOn = new QCheckBox(QStringLiteral("Always on"), alwaysOnCard);
    m_alwaysOn->setObjectName(QStringLiteral("alwaysOnCheckBox"));
    m_alwaysOn->setFont(Brand::font(13, QFont::Medium));
    m_alwaysOn->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; spacing: 10px; }"
                       "QCheckBox::indicator { width: 30px; height: 18px; border-radius: 9px;"
                       " background: %2; border: 1px solid %3; }"
                       "QCheckBox::indicator:checked { background: %4; }")
            .arg(Brand::bright.name(), Brand::raised.name(), Brand::edge.name(), Brand::accent.name()));
    alwaysOnCard->layout()->addWidget(m_alwaysOn);
    alwaysOnCard->layout()->addWidget(
        makeLabel(QStringLiteral("Keep this computer awake even when no phone is connected."),
                  Brand::font(11), Brand::muted, alwaysOnCard));
    column->addWidget(alwaysOnCard);
    column->addStretch(1);

    // The switch only asks the service; what shows is always the service's own state.
    connect(m_alwaysOn, &QCheckBox::clicked, this, [this](bool on) {
        if (m_dispatch) m_dispatch->setAlwaysOn(on);
        refresh();
    });
    connect(&dispatch, &DispatchModeService::stateChanged, this, &DispatchModePanel::refresh);
    refresh();
}

void DispatchModePanel::refresh() {
    if (!m_dispatch) return;
    const DispatchModeService& d = *m_dispatch;
    m_title->setText(d.isActive() ? QStringLiteral("Computer is staying awake")
                                  : QStringLiteral("Connect your phone to this computer"));
    m_title->setStyleSheet(
        QStringLiteral("color: %1;").arg((d.isActive() ? Brand::success : Brand::bright).name()));
    m_subtitle->setText(d.isActive()
                            ? QStringLiteral("Your phone is connected and this computer will stay awake.")
                            : QStringLiteral("Your phone can receive updates and control this computer."));
    m_code->setText(d.pairingCode());
    m_phone->setText(d.isConnected() ? d.phoneName() : QStringLiteral("Not connected"));
    m_connection->setText(d.isPaired() ? QStringLiteral("Connected") : QStringLiteral("Waiting for code"));
    m_scrivane->setText(d.scrivaneVisible() ? QStringLiteral("Open") : QStringLiteral("Hidden"));
    m_sleep->setText(d.isActive() ? QStringLiteral("Active") : QStringLiteral("Off"));
    m_lastUpdate->setText(d.lastEvent());
    m_alwaysOn->setChecked(d.alwaysOn());
}
