/*
 * Draws the device pairing page from its model and hands button clicks back to it. Each changed()
 * signal runs redraw(), which compares a key of what the cards show and calls rebuild() only when
 * it differs; the countdown and the busy buttons are altered in place. rebuild() empties the
 * heading and content layouts, adds the card for the model's state and carries the keyboard focus
 * over. The QR image is kept between builds, so the same code need not be made into an image
 * again.
 */
#include "profile/NativeDeviceSyncPage.h"

#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/KitRows.h"
#include "brand/NativePageKit.h"
#include "profile/ProfilePageFrame.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The QR code on white, drawn without smoothing so every module stays sharp.
class QrView : public QWidget {
public:
    // The widget is 248 pixels square: 220 for the code and a white border of 14 on each side. The
    // rectangle in paintEvent() uses the same numbers, so change both together.
    QrView(QImage image, QWidget* parent) : QWidget(parent), m_image(std::move(image)) {
        setObjectName(QStringLiteral("qrCode"));
        setFixedSize(220 + 2 * 14, 220 + 2 * 14);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Kit::paintCard(painter, QRectF(rect()), 6, Qt::white, QColor());
        // Antialiasing above serves the card behind the code. The image is stretched to 220 by 220
        // whatever its size, and smooth scaling would blend the edges of the modules into grey.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(14, 14, 220, 220), m_image);
    }

private:
    QImage m_image;
};

// The panel belongs to `parent` but sits in no layout yet; the caller has to add it.
NativePanel* padded(QWidget* parent, const QString& name) {
    auto* card = new NativePanel(parent);
    card->setObjectName(name);
    card->body()->setContentsMargins(20, 20, 20, 20);
    card->body()->setSpacing(12);
    return card;
}

QPushButton* primary(const QString& title, QWidget* parent, const QString& name) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    BrandPrimaryButtonStyle::shared().apply(button);
    return button;
}

}  // namespace

// The order at the end matters: redraw() gives the page a card before the model begins, and the
// signal is connected before start() so that its first change is not missed. The model is a child
// of the page and is deleted with it. The two host widgets stay, and rebuild() swaps only what is
// inside them.
NativeDeviceSyncPage::NativeDeviceSyncPage(NativeDeviceSyncPageModel::Callbacks callbacks,
                                           NativeDeviceSyncPageModel::Timings timings, QWidget* parent)
    : QWidget(parent), m_model(new NativeDeviceSyncPageModel(std::move(callbacks), timings, this)) {
    setObjectName(QStringLiteral("nativeDeviceSyncPage"));
    NativePageColumn* column = profilePageColumn(this, 900, 22);
    m_headingHost = new QWidget(this);
    m_heading = new QVBoxLayout(m_headingHost);
    m_heading->setContentsMargins(0, 0, 0, 0);
    column->addRow(m_headingHost);
    auto* content = new QWidget(this);
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(12);
    column->addRow(content);
    connect(m_model, &NativeDeviceSyncPageModel::changed, this, &NativeDeviceSyncPage::redraw);
    redraw();
    m_model->start();
}

// Joins what decides the look of the cards. The separator keeps neighbours apart: without it "ab"
// then "c" and "a" then "bc" would give the same key. Anything new that a card shows must be added
// here or refreshed in redraw(), or it goes stale.
QString NativeDeviceSyncPage::structureKey() const {
    const auto& m = *m_model;
    return QStringList{QString::number(static_cast<int>(m.card())),
                       m.headingTitle(),
                       m.error().value_or(QString()),
                       m.started() ? m.started()->qrUrl + m.started()->code : QString(),
                       // Only what the cards show of the status: a first "pending" or
                       // "expired" on a card that looked so already rebuilds nothing.
                       QString::number(m.card() == NativeDeviceSyncPageModel::Card::ended && m.declined()),
                       m.deviceLabel(QString()),
                       QString::number(m.grantMode())}
        .join(QChar(0x1f));
}

void NativeDeviceSyncPage::redraw() {
    // A card is built when the code's state changes it; the countdown and the busy buttons change
    // in place, so the pressed button keeps the focus while its request runs.
    const QString key = structureKey();
    if (key != m_builtKey) {
        // Stored before the build, so a redraw() reached from inside rebuild() finds the key
        // current and does not build again.
        m_builtKey = key;
        rebuild();
    }
    // The updates from here on also run right after a rebuild, so a fresh card starts with the
    // right texts. The pointers are tested because a card has only some of these widgets.
    if (m_countdown) m_countdown->setText(NativeDeviceSyncPageModel::countdownText(m_model->secondsLeft()));
    const bool deciding = m_model->isDeciding();
    if (m_allow) {
        m_allow->setText(deciding ? QStringLiteral("Saving…") : QStringLiteral("Allow"));
        BrandKeyboard::setBusy(m_allow, deciding);
    }
    // Off while a decision is on its way, so the opposite answer cannot be clicked after it.
    if (m_deny) m_deny->setEnabled(!deciding);
    if (m_newCode) {
        m_newCode->setText(m_model->isStarting() ? QStringLiteral("Creating…")
                                                 : QStringLiteral("Show a new code"));
        BrandKeyboard::setBusy(m_newCode, m_model->isStarting());
    }
}

void NativeDeviceSyncPage::rebuild() {
    QWidget* host = m_content->parentWidget();
    // Asked before the old widgets go, because a removed widget loses the focus and the answer
    // would be lost with it.
    QWidget* focused = QApplication::focusWidget();
    const bool hadFocus = focused && (host->isAncestorOf(focused) || m_headingHost->isAncestorOf(focused));
    // Painting stops until the new card stands, so no half-built page shows. Each case must reach
    // the call that turns it on again; a return inside the switch would leave the page frozen.
    setUpdatesEnabled(false);
    // Of the cards, only the pairing card sets this again. On the others redraw() finds null and
    // does not write to a label that is gone.
    m_countdown = nullptr;
    Kit::retireAll(m_heading);
    Kit::retireAll(m_content);
    m_heading->addWidget(new NativePageHeading(
        m_model->headingTitle(),
        QStringLiteral("Pair this computer and your Orvanta phone app with one short approval."),
        m_headingHost));
    using Card = NativeDeviceSyncPageModel::Card;
    switch (m_model->card()) {
        case Card::error:
            m_content->addWidget(new NativeMessagePanel(
                QStringLiteral("Device sync unavailable"), m_model->error().value_or(QString()),
                [this] { m_model->start(); }, host));
            break;
        case Card::progress: {
            auto* card = padded(host, QStringLiteral("progressCard"));
            card->body()->addWidget(nativeProgressIndicator(m_model->isStarting()
                                                                ? QStringLiteral("Creating a code…")
                                                                : QStringLiteral("Preparing device sync…"),
                                                            card));
            m_content->addWidget(card);
            break;
        }
        case Card::done: {
            auto* card = padded(host, QStringLiteral("doneCard"));
            card->body()->addWidget(
                new NativePageHeading(QStringLiteral("Phone synced"),
                                      m_model->deviceLabel(QStringLiteral("Your phone")) +
                                          QStringLiteral(" can now use this Orvanta account."),
                                      card));
            auto* back = primary(QStringLiteral("Back to Orvanta"), card, QStringLiteral("backToAppButton"));
            connect(back, &QPushButton::clicked, this, [this] { m_model->returnToApp(); });
            card->body()->addWidget(back, 0, Qt::AlignLeft);
            m_content->addWidget(card);
            break;
        }
        case Card::approval: {
            auto* card = padded(host, QStringLiteral("approvalCard"));
            card->body()->addWidget(Kit::label(
                QStringLiteral("Allow ") + m_model->deviceLabel(QStringLiteral("this phone")) + u'?',
                Brand::font(22, QFont::DemiBold), Brand::bright, card, QStringLiteral("approvalTitleLabel")));
            card->body()->addWidget(Kit::label(
                QStringLiteral("It will sign in to your Orvanta account. Only allow a phone you own."),
                Brand::font(13), Brand::secondary, card));
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(10);
            auto* allow = primary(QStringLiteral("Allow"), card, QStringLiteral("allowButton"));
            auto* deny = new QPushButton(QStringLiteral("Deny"), card);
            deny->setObjectName(QStringLiteral("denyButton"));
            BrandGhostButtonStyle::shared().apply(deny);
            m_allow = allow;
            m_deny = deny;
            // Neither click changes the card itself: decide() goes to the model, and the page
            // follows through changed().
            connect(allow, &QPushButton::clicked, this, [this] { m_model->decide(true); });
            connect(deny, &QPushButton::clicked, this, [this] { m_model->decide(false); });
            buttons->addWidget(allow);
            buttons->addWidget(deny);
            buttons->addStretch(1);
            card->body()->addLayout(buttons);
            m_content->addWidget(card);
            break;
        }
        case Card::scanned:
            // Its "Try again" starts over with a fresh code, as a button that did nothing would
            // leave the student stuck on a phone that never confirms.
            m_content->addWidget(new NativeMessagePanel(
                QStringLiteral("Code scanned"),
                QStringLiteral("Confirm the request on ") +
                    m_model->deviceLabel(QStringLiteral("your phone")) + QStringLiteral(" to continue here."),
                [this] { m_model->start(); }, host));
            break;
        case Card::pairing:
            m_content->addWidget(pairingCard());
            break;
        case Card::ended: {
            // Whatever is not a decline is shown as an expired code.
            const bool declined = m_model->declined();
            m_content->addWidget(new NativeMessagePanel(
                declined ? QStringLiteral("Sync was declined") : QStringLiteral("This code expired"),
                QStringLiteral("Create a fresh code to try again."), [this] { m_model->start(); }, host));
            auto* again = primary(QStringLiteral("Show a new code"), host, QStringLiteral("newCodeButton"));
            // Kept for redraw(), which sets the text and the busy state while a new code is being
            // made.
            m_newCode = again;
            connect(again, &QPushButton::clicked, this, [this] { m_model->start(); });
            m_content->addWidget(again, 0, Qt::AlignLeft);
            break;
        }
    }
    setUpdatesEnabled(true);
    // The focus the old card held goes to the new card's first control (the code when it has
    // none), never to nothing; with no control at all it waits in the page for the next card.
    if (hadFocus && !BrandKeyboard::focusFirstIn(host)) BrandKeyboard::waitIn(host);
}

// The value of started() is used without a test, so this may be called only when the model has
// one. In grant mode the phone is approved on this page, otherwise on the phone itself, and the
// first and last steps change to match.
QWidget* NativeDeviceSyncPage::pairingCard() {
    const NativeSyncStarted& started = *m_model->started();
    const bool grant = m_model->grantMode();
    auto* card = padded(m_content->parentWidget(), QStringLiteral("pairingCard"));
    auto* row = new QHBoxLayout;
    row->setSpacing(28);
    // The image is made anew only when its text changes; a rebuild for another reason, such as a
    // new device label, uses the kept one.
    if (m_qrText != started.qrUrl) {
        m_qrText = started.qrUrl;
        m_qr = NativeDeviceSyncPageModel::qrImage(started.qrUrl);
    }
    // Without an image the row holds just the steps, and the code can still be typed in.
    if (!m_qr.isNull()) row->addWidget(new QrView(m_qr, card), 0, Qt::AlignTop);
    auto* steps = new QVBoxLayout;
    steps->setSpacing(14);
    const auto step = [&](const QString& text) {
        steps->addWidget(Kit::label(text, Brand::font(13), Brand::body, card, QStringLiteral("stepLabel")));
    };
    step(grant ? QStringLiteral("1. Open Orvanta on your phone")
               : QStringLiteral("1. Open Orvanta on your phone and sign in"));
    step(QStringLiteral("2. Go to Settings → School & devices and scan this code"));
    step(grant ? QStringLiteral("3. Tap Allow here when your phone appears")
               : QStringLiteral("3. Confirm the request on your phone"));
    auto* divider = new QWidget(card);
    divider->setFixedHeight(1);
    Brand::fillBackground(divider, Brand::hairline);
    steps->addWidget(divider);
    steps->addWidget(profileCaption(QStringLiteral("OR ENTER THIS CODE"), 0.8, card));
    QLabel* code = Kit::label(NativeDeviceSyncPageModel::spacedCode(started.code),
                              Brand::monospacedFont(27, QFont::DemiBold, 2), Brand::bright, card,
                              QStringLiteral("codeLabel"));
    // Reachable by Tab, so the focus has a place on this card and a screen reader reads the code.
    code->setFocusPolicy(Qt::TabFocus);
    code->setProperty("brandFocusRing", true);
    // The word in front tells a screen reader user what the characters are for, which the label's
    // own text does not.
    code->setAccessibleName(QStringLiteral("Code ") + NativeDeviceSyncPageModel::spacedCode(started.code));
    steps->addWidget(code, 0, Qt::AlignLeft);
    // Starts with the current time; redraw() writes later values into this same label, so the card
    // and the focus on it stay put.
    m_countdown = Kit::label(NativeDeviceSyncPageModel::countdownText(m_model->secondsLeft()),
                             Brand::monospacedFont(10, QFont::Medium), Brand::secondary, card,
                             QStringLiteral("countdownLabel"));
    steps->addWidget(m_countdown);
    steps->addStretch(1);
    row->addLayout(steps, 1);
    card->body()->addLayout(row);
    return card;
}
