/*
 * Builds the window's widgets once and then keeps them in step with the service. The constructor
 * lays out labels with empty texts, connects the buttons and ends with a first refresh; after that
 * each stateChanged signal runs refresh again. Refresh reads everything anew from the service, so
 * the panel keeps no copy of its state except the last QR payload, which saves needless drawing.
 * User actions go to the service and come back as a changed state.
 */
#include "dispatch/DispatchModePanel.h"

#include "brand/BrandTheme.h"
#include "common/Clock.h"
#include "dispatch/DispatchModeService.h"
#include "dispatch/DispatchQRCode.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                  const QString& name = {}) {
    auto* label = new QLabel(text, parent);
    // Some texts come from outside, such as a phone's name. Qt's automatic detection would render
    // text that looks like HTML as rich text; plain format shows it letter by letter.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

// The name is both the object name and the selector in the style sheet. QLabel derives from
// QFrame, so a rule for plain QFrame would also draw a border around each label inside the card.
// The name must therefore be usable as a style sheet identifier.
QFrame* makeCard(QWidget* parent, int margin, const QString& name, const QColor& border = Brand::hairline) {
    auto* card = new QFrame(parent);
    card->setObjectName(name);
    // The border is written with its alpha, because the plain colour name would drop it and a
    // half-transparent border would turn solid.
    card->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
            .arg(name, Brand::card.name(), border.name(QColor::HexArgb)));
    // The constructor casts a card's layout back to QVBoxLayout to add nested rows, so the layout
    // must stay of this type.
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(6);
    return card;
}

// In logical pixels. Refresh multiplies it by the screen's pixel ratio: at a ratio of 1.5 the
// image is drawn 234 pixels wide and still takes up 156.
constexpr int qrSide = 156;

const QString neighbourTableText = QStringLiteral(
    "A device on this network is using very many addresses, so your phone may not reach this computer "
    "until it stops; to connect now, put your phone and this computer on another network, such as your "
    "phone's hotspot.");

}  // namespace

// The service is held through a QPointer, which turns null when the service is destroyed, so the
// slots test it before each use. Child widgets belong to their Qt parents and need no deletion
// here. The widget pointers have no value until they are assigned below, and refresh uses them
// without a test, so it may first run once the last of them exists.
DispatchModePanel::DispatchModePanel(DispatchModeService& dispatch, QWidget* parent)
    : QWidget(parent), m_dispatch(&dispatch) {
    setObjectName(QStringLiteral("dispatchPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The content follows the width of the viewport. Without this the wrapping labels would not
    // adapt to the window, and with the horizontal bar off their ends would be out of reach.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the viewport's width the same when the content grows, so
    // the labels do not wrap anew just because a warning appears.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // as wide as the window
    scroll->setObjectName(QStringLiteral("dispatchScrollArea"));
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
    // The text comes from refresh, which also replaces this colour whenever it runs, depending on
    // whether the computer is being kept awake.
    m_title = makeLabel({}, Brand::font(22, QFont::DemiBold, -0.4), Brand::bright, content,
                        QStringLiteral("titleLabel"));
    m_subtitle = makeLabel({}, Brand::font(13), Brand::muted, content, QStringLiteral("subtitleLabel"));
    header->addWidget(m_title);
    header->addWidget(m_subtitle);
    column->addLayout(header);

    QFrame* explainer = makeCard(content, 14, QStringLiteral("explainerCard"));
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

    // Refresh shows the card only while the service has an error text; a hidden card takes no room
    // in the column.
    m_errorCard =
        makeCard(content, 14, QStringLiteral("advertiserErrorCard"), Brand::withAlpha(Brand::danger, 0.5));
    auto* errorRow = new QHBoxLayout;
    errorRow->setSpacing(10);
    errorRow->addWidget(
        makeLabel(QStringLiteral("!"), Brand::monospacedFont(12, QFont::Bold), Brand::danger, m_errorCard), 0,
        Qt::AlignTop);
    m_error =
        makeLabel({}, Brand::font(12), Brand::danger, m_errorCard, QStringLiteral("advertiserErrorLabel"));
    errorRow->addWidget(m_error, 1, Qt::AlignTop);
    // A frame returns its layout as a plain QLayout, which cannot take a nested layout. The cast
    // is valid because makeCard puts a QVBoxLayout on each card.
    static_cast<QVBoxLayout*>(m_errorCard->layout())->addLayout(errorRow);
    column->addWidget(m_errorCard);

    QFrame* codeCard = makeCard(content, 18, QStringLiteral("qrCard"));
    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(18);
    m_qr = new QLabel(codeCard);
    m_qr->setObjectName(QStringLiteral("qrCodeLabel"));
    m_qr->setAccessibleName(QStringLiteral("Phone connection QR code"));
    m_qr->setFixedSize(qrSide, qrSide);
    // Fixed white instead of a theme colour: scanners need a light ground behind the dark modules.
    m_qr->setStyleSheet(QStringLiteral("background: white;"));
    codeRow->addWidget(m_qr, 0, Qt::AlignTop);
    auto* codeColumn = new QVBoxLayout;
    codeColumn->setSpacing(10);
    codeColumn->addWidget(makeLabel(QStringLiteral("SCAN OR ENTER"),
                                    Brand::monospacedFont(10, QFont::Medium, 1.1), Brand::faint, codeCard));
    m_code = makeLabel({}, Brand::monospacedFont(29, QFont::DemiBold, 3.5), Brand::accent, codeCard,
                       QStringLiteral("pairingCodeLabel"));
    // Overrides the wrapping that makeLabel turns on. The code stays on one line, and the label
    // then asks for the full width of its text.
    m_code->setWordWrap(false);
    codeColumn->addWidget(m_code);
    codeColumn->addWidget(
        makeLabel(QStringLiteral("Scan this with the Orvanta phone app, or enter the six-digit code there."),
                  Brand::font(12), Brand::secondary, codeCard));
    // Someone is trying codes: the student sees it, and when a phone may try again.
    m_backoff = makeLabel({}, Brand::font(12), Brand::danger, codeCard, QStringLiteral("backoffLabel"));
    // This warning and the next one are hidden by refresh unless they apply, so the column closes
    // up around them.
    codeColumn->addWidget(m_backoff);
    // Below the app: the computer itself cannot answer devices it has not seen yet.
    m_neighbourTable = makeLabel(neighbourTableText, Brand::font(12), Brand::danger, codeCard,
                                 QStringLiteral("neighbourTableLabel"));
    codeColumn->addWidget(m_neighbourTable);
    codeColumn->addStretch(1);
    codeRow->addLayout(codeColumn, 1);
    static_cast<QVBoxLayout*>(codeCard->layout())->addLayout(codeRow);
    column->addWidget(codeCard);

    auto* rows = new QGridLayout;
    rows->setHorizontalSpacing(12);
    rows->setVerticalSpacing(12);
    rows->setColumnMinimumWidth(0, 126);
    // Adds a caption and an empty value label as one grid row and returns the value label for
    // refresh to fill. It captures the constructor's locals by reference, so it must not be kept
    // beyond the constructor.
    const auto addRow = [&](int row, const QString& name, const QString& objectName) {
        rows->addWidget(makeLabel(name, Brand::monospacedFont(10, QFont::Medium, 0.8), Brand::faint, content),
                        row, 0, Qt::AlignLeft | Qt::AlignTop);
        QLabel* value = makeLabel({}, Brand::font(12), Brand::bright, content, objectName);
        // At most two lines: a longer value is cut after the second.
        value->setMaximumHeight(2 * QFontMetrics(value->font()).lineSpacing());
        // Top alignment decides which lines survive the height limit: a centred text of four lines
        // would lose its first and last line instead of the last two.
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        rows->addWidget(value, row, 1);  // fills the column, so it wraps only where it must
        return value;
    };
    m_phone = addRow(0, QStringLiteral("PHONE"), QStringLiteral("phoneLabel"));
    m_connection = addRow(1, QStringLiteral("CONNECTION"), QStringLiteral("connectionLabel"));
    m_scrivane = addRow(2, QStringLiteral("SCRIVANE"), QStringLiteral("scrivaneLabel"));
    m_sleep = addRow(3, QStringLiteral("SLEEP PREVENTION"), QStringLiteral("sleepLabel"));
    m_lastUpdate = addRow(4, QStringLiteral("LAST UPDATE"), QStringLiteral("lastUpdateLabel"));
    // Spare width goes to the values, while the captions keep to their minimum of 126 pixels or
    // their own width.
    rows->setColumnStretch(1, 1);
    column->addLayout(rows);

    QFrame* alwaysOnCard = makeCard(content, 14, QStringLiteral("alwaysOnCard"));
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
    alwaysOnCard->layout()->setSpacing(2);
    column->addWidget(alwaysOnCard);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_generate = new QPushButton(QStringLiteral("Generate new code"), content);
    m_generate->setObjectName(QStringLiteral("generateCodeButton"));
    BrandGhostButtonStyle::shared().apply(m_generate);
    m_disconnect = new QPushButton(QStringLiteral("Disconnect phone"), content);
    m_disconnect->setObjectName(QStringLiteral("disconnectPhoneButton"));
    BrandGhostButtonStyle::shared().apply(m_disconnect);
    actions->addWidget(m_generate, 0, Qt::AlignVCenter);
    actions->addWidget(m_disconnect, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    column->addLayout(actions);
    column->addStretch(1);

    // No refresh is needed here, since the service signals its new state. Passing the panel as
    // context ends the connection when the panel is destroyed.
    connect(m_generate, &QPushButton::clicked, this, [this] {
        if (m_dispatch) m_dispatch->regeneratePairingCode();
    });
    connect(m_disconnect, &QPushButton::clicked, this, [this] {
        if (m_dispatch) m_dispatch->disconnectPhone();
    });

    // The switch only asks the service; what shows is always the service's own state.
    connect(m_alwaysOn, &QCheckBox::clicked, this, [this](bool on) {
        // The task is dropped on purpose: it runs on by itself while the service waits for the
        // sleep lock. The service stores the new setting before its first wait, so the refresh
        // that follows already reads it. That refresh is needed because the click has flipped the
        // box before the service was asked. Using clicked instead of toggled matters too:
        // setChecked in refresh does not emit clicked, so there is no loop.
        if (m_dispatch) (void)m_dispatch->setAlwaysOn(on);
        refresh();
    });
    connect(&dispatch, &DispatchModeService::stateChanged, this, &DispatchModePanel::refresh);
    refresh();
}

// Writes every changing widget from the service in one pass, so it can run at any time and any
// number of times with the same result. After the service is gone it leaves the last shown state
// in place.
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
    // An absent error hides the card and also empties the label, so an old text cannot come back
    // with the next error.
    m_errorCard->setVisible(d.advertiserError().has_value());
    m_error->setText(d.advertiserError().value_or(QString()));
    m_code->setText(d.pairingCode());
    const QString payload = d.pairingPayload();
    // Refresh runs on every state change, most of which leave the code alone, so the image is
    // drawn only for a new payload. The remembered payload starts empty and the service's is never
    // empty, so the first refresh draws.
    if (payload != m_qrPayload) {
        m_qrPayload = payload;
        // Drawn at the screen's own pixel density, so the modules stay whole pixels.
        const qreal ratio = devicePixelRatioF();
        // At a ratio of 1.25 the image is drawn 195 pixels wide. The ratio set on it afterwards
        // makes it 156 logical pixels again, the size of the label; without it the label would
        // show only part of a larger picture.
        QImage image = DispatchQRCode::image(payload, qRound(qrSide * ratio));
        image.setDevicePixelRatio(ratio);
        m_qr->setPixmap(QPixmap::fromImage(image));
    }
    // An empty text means that nobody waits, so the text itself decides whether the label shows.
    const QString backoff = backoffText(d.wrongCodeCount(), d.nextPairingAttempt(), d.checksResumeAt());
    m_backoff->setVisible(!backoff.isEmpty());
    m_backoff->setText(backoff);
    m_neighbourTable->setVisible(d.neighbourTableFull());
    m_disconnect->setVisible(d.isPaired());
    // Being connected and being paired are separate states: a phone can hold an open connection
    // before its code is accepted, and the next row then reads "Waiting for code".
    m_phone->setText(d.isConnected() ? d.phoneName() : QStringLiteral("Not connected"));
    m_connection->setText(d.isPaired() ? QStringLiteral("Connected") : QStringLiteral("Waiting for code"));
    m_scrivane->setText(d.scrivaneVisible() ? QStringLiteral("Open") : QStringLiteral("Hidden"));
    m_sleep->setText(d.isActive() ? QStringLiteral("Active") : QStringLiteral("Off"));
    m_lastUpdate->setText(d.lastEvent());
    m_alwaysOn->setChecked(d.alwaysOn());
}

// Builds the warning from up to three sentences: how many codes were tried, who must wait until
// when, and when a new code is drawn. When both times are set, checksResume wins, because it
// concerns every phone and not just one address. With neither set the result is empty, whatever
// the count.
QString DispatchModePanel::backoffText(int wrongCodes, const std::optional<QDateTime>& nextAttempt,
                                       const std::optional<QDateTime>& checksResume) {
    if (!nextAttempt && !checksResume) return {};
    // The waits are seconds long, so the time shows its seconds in the locale's own form.
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // A short format such as "h:mm AP" becomes "h:mm:ss AP", and "HH:mm" becomes "HH:mm:ss". A
    // format that already has seconds stays as it is, or they would show twice.
    if (!format.contains(QLatin1Char('s'))) format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    // Converts the moment to the clock's time zone before the date is dropped; the other way round
    // the hour could be that of another zone.
    const auto time = [&](const QDateTime& at) {
        return locale.toString(at.toTimeZone(common::Clock::timeZone()).time(), format);
    };
    // A count of 1 gives the singular, 4 gives "4 wrong codes were tried in a row.", and 0 gives a
    // sentence without a number, since a wait can still run when there is no run of codes to
    // count.
    const QString tried = wrongCodes == 1 ? QStringLiteral("A wrong code was tried.")
                          : wrongCodes > 1 ? QStringLiteral("%1 wrong codes were tried in a row.").arg(wrongCodes)
                                           : QStringLiteral("Wrong codes were tried.");
    // One address waits on its own; only many addresses at once hold every phone back.
    QString text =
        checksResume ? tried + QStringLiteral(
                                   " Codes came from many addresses: no code is checked until %1; "
                                   "then the codes that wait are checked one at a time.")
                                   .arg(time(*checksResume))
                     : tried + QStringLiteral(" That address can try again at %1; other phones can pair now.")
                                   .arg(time(*nextAttempt));
    // Left out at a count of 0, where the text speaks of no run that could lead to a new code.
    if (wrongCodes > 0) {
        text += QStringLiteral(" A new code is drawn after every %1 wrong codes in a row.")
                    .arg(DispatchModeService::wrongCodesBeforeNewCode);
    }
    return text;
}
