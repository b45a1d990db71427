/*
 * Builds the coaching panel and keeps it in step with the feedback engine and the settings. The
 * constructor lays out a header, a scrolling body and a chat field, then connects the signals;
 * after that, the refresh methods read the engine's current state and write it into the widgets.
 * Clicks and questions go the other way, as calls on the engine or the settings, whose change
 * signals bring the result back to the screen. Transcript bubbles and the fix card are kept
 * between refreshes, whereas the subject banner is built anew. Everything runs on the UI thread's
 * event loop.
 */
#include "overlay/OverlayView.h"

#include "appcore/AppNotifications.h"
#include "appcore/AppSettings.h"
#include "appcore/PrivacySettings.h"
#include "brand/BrandGlassChatField.h"
#include "brand/BrandSpinner.h"
#include "brand/BrandTheme.h"
#include "brand/Symbols.h"
#include "common/Text.h"
#include "overlay/FeedbackEngine.h"
#include "overlay/SentenceFixCard.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Gives the colour in style sheet form with its own opacity from 0 to 1, because QColor::name()
// writes no alpha. White at 0.08 becomes "rgba(255, 255, 255, 0.08)". The alpha already in the
// colour is ignored.
QString rgba(const QColor& color, qreal opacity) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(opacity);
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                  const QString& name = {}) {
    auto* label = new QLabel(text, parent);
    // Plain text is forced because labels also show chat turns and streamed answers. With QLabel's
    // automatic detection, an answer containing something like "<b>" could be drawn as markup
    // instead of being shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

QPushButton* plainButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                         const QString& name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(font);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The disabled colour is what shows that Check and Practice are off while the engine is busy.
    // It is written as HexArgb since the plain name() would drop the alpha and leave the two
    // states looking alike.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                         " padding: 2px 4px; } QPushButton:disabled { color: %2; }")
                              .arg(color.name(), Brand::withAlpha(color, 0.4).name(QColor::HexArgb)));
    return button;
}

QToolButton* symbolButton(const QString& symbol, int size, const QColor& color, QWidget* parent,
                          const QString& name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    // The last argument stands where makeBanner passes devicePixelRatioF(), so these icons are
    // drawn at a fixed ratio of 2 and then shown at the logical size set below.
    button->setIcon(QIcon(Symbols::pixmap(symbol, size, color, 2)));
    button->setIconSize(QSize(size, size));
    return button;
}

const QString idleLine = QStringLiteral("Write in any app, then press Super+Return.");

}  // namespace

// The settings are held by reference and must outlive the view. The engine is held through a
// pointer that the handlers test before use. Widgets come first, connections next and the first
// refresh last, because refresh() touches nearly every widget created here.
OverlayView::OverlayView(AppSettings& settings, FeedbackEngine& engine, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_engine(&engine) {
    setObjectName(QStringLiteral("overlayView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(320, 360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* dot = new QFrame(this);
    dot->setFixedSize(6, 6);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(Brand::secondary.name()));
    header->addWidget(dot);
    header->addWidget(
        makeLabel(QStringLiteral("Orvanta"), Brand::font(13, QFont::DemiBold, -0.3), Brand::bright, this));
    header->addWidget(makeLabel(QStringLiteral("SUPER+RETURN"), Brand::monospacedFont(9, QFont::Medium, 0.8),
                                Brand::faint, this, QStringLiteral("shortcutLabel")));
    header->addStretch(1);
    m_spokenToggle = symbolButton(QStringLiteral("speaker.wave.2.fill"), 11, Brand::accent, this,
                                  QStringLiteral("spokenToggleButton"));
    m_spokenToggle->setFixedSize(22, 22);
    header->addWidget(m_spokenToggle);
    m_checkButton = plainButton(QStringLiteral("Check"), Brand::font(11, QFont::Medium), Brand::secondary,
                                this, QStringLiteral("checkButton"));
    m_practiceButton = plainButton(QStringLiteral("Practice"), Brand::font(11, QFont::Medium), Brand::muted,
                                   this, QStringLiteral("practiceButton"));
    m_practiceButton->setToolTip(
        QStringLiteral("Show a sample tip — no screen read needed. For demos/recordings."));
    header->addWidget(m_checkButton);
    header->addWidget(m_practiceButton);
    auto* close =
        symbolButton(QStringLiteral("xmark"), 12, Brand::muted, this, QStringLiteral("closeButton"));
    header->addWidget(close);
    column->addLayout(header);

    // Everything between the header and the chat field scrolls, so a long tip never squeezes
    // the card or the transcript in the small panel.
    auto* bodyScroll = new QScrollArea(this);
    bodyScroll->setObjectName(QStringLiteral("overlayBody"));
    // The body takes the width of the viewport, so word-wrapped labels break their lines there and
    // grow downwards. That is why the horizontal scroll bar can be switched off below.
    bodyScroll->setWidgetResizable(true);
    bodyScroll->setFrameShape(QFrame::NoFrame);
    bodyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bodyScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_body = new QWidget(bodyScroll);
    m_body->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(12);

    // Starts empty and is filled by refreshBanners(): the accessibility banner goes in at index 0
    // and the subject banner at the end, so their order holds whichever appears first.
    m_bannerColumn = new QVBoxLayout;
    m_bannerColumn->setSpacing(12);
    bodyColumn->addLayout(m_bannerColumn);

    // Created with the view as parent, but adding it to the body's layout moves it under m_body.
    // The same happens to the other widgets placed in this column, which is how they come to
    // scroll with it.
    m_lastAppLabel = makeLabel({}, Brand::monospacedFont(9, QFont::Medium, 0.6), Brand::faint, this,
                               QStringLiteral("lastAppLabel"));
    bodyColumn->addWidget(m_lastAppLabel);

    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    m_statusSpinner = new BrandSpinner(12, this);
    status->addWidget(m_statusSpinner, 0, Qt::AlignTop);
    m_statusLabel = makeLabel({}, Brand::font(12), Brand::muted, this, QStringLiteral("statusLabel"));
    m_statusLabel->setWordWrap(true);
    status->addWidget(m_statusLabel, 1);
    bodyColumn->addLayout(status);

    // Holds at most one SentenceFixCard, put in and taken out by refreshCard(). While it is empty
    // the slot takes up no height of its own.
    m_cardSlot = new QVBoxLayout;
    m_cardSlot->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addLayout(m_cardSlot);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(rgba(Brand::hairline, 0.35)));
    bodyColumn->addWidget(divider);

    bodyColumn->addWidget(
        makeLabel(QStringLiteral("Chat"), Brand::font(11, QFont::Medium), Brand::secondary, this));
    m_transcriptScroll = new QScrollArea(this);
    m_transcriptScroll->setObjectName(QStringLiteral("chatTranscript"));
    m_transcriptScroll->setWidgetResizable(true);
    m_transcriptScroll->setFrameShape(QFrame::NoFrame);
    m_transcriptScroll->setMinimumHeight(140);
    m_transcriptScroll->setMaximumHeight(220);
    m_transcriptScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* transcriptContent = new QWidget(m_transcriptScroll);
    transcriptContent->setAttribute(Qt::WA_TranslucentBackground);
    transcriptContent->setStyleSheet(QStringLiteral("background: transparent;"));
    m_transcript = new QVBoxLayout(transcriptContent);
    m_transcript->setContentsMargins(0, 0, 0, 0);
    m_transcript->setSpacing(8);
    // The stretch comes first, so a short conversation sits at the bottom of the area, next to the
    // chat field. The layout's order is then stretch, finished turns, streaming bubble.
    m_transcript->addStretch(1);

    // One bubble is reused for every streamed answer: it is shown, hidden and rewritten by
    // refreshStreamingBubble(). It must stay in the layout even while hidden, because
    // refreshTranscript() uses its index as the place to insert finished turns.
    m_streamingBubble = new QWidget(transcriptContent);
    m_streamingBubble->setObjectName(QStringLiteral("streamingBubble"));
    auto* streamingColumn = new QVBoxLayout(m_streamingBubble);
    streamingColumn->setContentsMargins(0, 0, 0, 0);
    streamingColumn->setSpacing(2);
    streamingColumn->addWidget(makeLabel(QStringLiteral("COACH"),
                                         Brand::monospacedFont(9, QFont::Medium, 0.6), Brand::faint,
                                         m_streamingBubble));
    auto* streamingBody = new QFrame(m_streamingBubble);
    streamingBody->setStyleSheet(
        QStringLiteral("QFrame { background: %1; border-radius: 6px; }").arg(rgba(Qt::white, 0.08)));
    auto* streamingRow = new QHBoxLayout(streamingBody);
    streamingRow->setContentsMargins(8, 8, 8, 8);
    streamingRow->setSpacing(6);
    streamingRow->addWidget(new BrandSpinner(12, streamingBody), 0, Qt::AlignTop);
    m_streamingText = makeLabel(QStringLiteral("…"), Brand::font(12), Brand::body, streamingBody,
                                QStringLiteral("streamingLabel"));
    m_streamingText->setWordWrap(true);
    streamingRow->addWidget(m_streamingText, 1);
    streamingColumn->addWidget(streamingBody);
    m_transcript->addWidget(m_streamingBubble);
    m_streamingBubble->hide();
    m_transcriptScroll->setWidget(transcriptContent);
    bodyColumn->addWidget(m_transcriptScroll);
    bodyColumn->addStretch(1);
    bodyScroll->setWidget(m_body);
    column->addWidget(bodyScroll, 1);

    m_chatField = new BrandGlassChatField(QStringLiteral("Ask about your draft…"), this);
    // The field owns the effect once it is set. The pointer is kept so that
    // refreshStreamingBubble() can fade the field while an answer arrives and restore it
    // afterwards.
    m_chatFieldOpacity = new QGraphicsOpacityEffect(m_chatField);
    m_chatFieldOpacity->setOpacity(1.0);
    m_chatField->setGraphicsEffect(m_chatFieldOpacity);
    column->addWidget(m_chatField);

    // The button's picture is not changed here: the new setting comes back through
    // spokenTipsEnabledChanged to refreshSpokenToggle(), so a change made elsewhere shows up in
    // the same way. Switching off also tells the engine to stop speaking, as the setting alone is
    // not relied on to do that.
    connect(m_spokenToggle, &QToolButton::clicked, this, [this] {
        const bool enabled = !m_settings.spokenTipsEnabled();
        m_settings.setSpokenTipsEnabled(enabled);
        if (!enabled && m_engine) m_engine->stopSpeaking();
    });
    connect(m_checkButton, &QPushButton::clicked, this, [this] {
        if (m_engine) m_engine->checkNow();
    });
    connect(m_practiceButton, &QPushButton::clicked, this, [this] {
        if (m_engine) m_engine->practiceTip();
    });
    connect(close, &QToolButton::clicked, this, &OverlayView::closeRequested);
    connect(m_chatField, &BrandGlassChatField::submitted, this, &OverlayView::sendChat);
    connect(&engine, &FeedbackEngine::changed, this, &OverlayView::refresh);
    // Streamed text has a signal of its own that updates just the one bubble. Sending it through
    // refresh() would rebuild the subject banner and go over the card and transcript for every
    // piece of text.
    connect(&engine, &FeedbackEngine::chatStreamPartialChanged, this, &OverlayView::refreshStreamingBubble);
    connect(&m_settings, &AppSettings::spokenTipsEnabledChanged, this, &OverlayView::refreshSpokenToggle);
    connect(&m_settings, &AppSettings::subjectChanged, this, &OverlayView::refreshBanners);
    connect(&AppNotifications::center(), &AppNotifications::overlayDidBecomeKey, this,
            &OverlayView::focusChatSoon);
    // The signals report only later changes, so the state that the engine and settings already
    // have is read once here.
    refresh();
    refreshSpokenToggle();
    focusChatSoon();
}

void OverlayView::focusChatSoon() {
    // A zero timer runs when control returns to the event loop, after the event that asked for
    // focus has been handled. With the view as its context, the call is dropped if the view is
    // destroyed first.
    QTimer::singleShot(0, this, [this] { m_chatField->setFocused(true); });
}

void OverlayView::refresh() {
    // This test also covers refreshStatus(), refreshCard() and refreshTranscript(), which use
    // m_engine without checking it. Call those three from here, or check the engine before calling
    // them.
    if (!m_engine) return;
    const bool busy = m_engine->isBusy();
    m_checkButton->setEnabled(!busy);
    m_practiceButton->setEnabled(!busy);
    refreshBanners();
    const auto& app = m_engine->lastCapturedApp();
    // A practice tip reads no screen, so naming the last captured application beside it would
    // mislead. The label is hidden then, though its text is still updated whenever there is an
    // application.
    m_lastAppLabel->setVisible(app.has_value() && !m_engine->lastTipWasPractice());
    if (app) m_lastAppLabel->setText(QStringLiteral("LAST · ") + app->toUpper());
    refreshStatus();
    refreshCard();
    refreshTranscript();
    refreshStreamingBubble();
}

void OverlayView::refreshSpokenToggle() {
    const bool on = m_settings.spokenTipsEnabled();
    m_spokenToggle->setIcon(QIcon(
        Symbols::pixmap(on ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("speaker.slash.fill"), 11,
                        on ? Brand::accent : Brand::muted, 2)));
    m_spokenToggle->setToolTip(on ? QStringLiteral("Spoken tips on — click to mute")
                                  : QStringLiteral("Spoken tips off — click to enable"));
    // The button has no text, so a screen reader depends on this name. It states what a click will
    // do, while the tooltip also gives the present state.
    m_spokenToggle->setAccessibleName(on ? QStringLiteral("Mute spoken tips")
                                         : QStringLiteral("Enable spoken tips"));
}

// Makes one warning row with an action button and returns it without placing it; the caller adds
// it to the banner column. An empty onDismiss leaves out the cross, as for the accessibility
// banner, which goes away only when the permission is there.
QWidget* OverlayView::makeBanner(const QString& name, const QString& message, const QString& actionTitle,
                                 std::function<void()> action, std::function<void()> onDismiss) {
    auto* banner = new QFrame(this);
    banner->setObjectName(name);
    // The rule is tied to the object name because QLabel is itself a QFrame. A plain QFrame
    // selector would also reach the icon and the text inside the banner.
    banner->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border-radius: 6px; }").arg(name, Brand::active.name()));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    auto* icon = new QLabel(banner);
    icon->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 10, Brand::warning,
                                    devicePixelRatioF()));
    row->addWidget(icon);
    QLabel* text = makeLabel(message, Brand::font(11), Brand::body, banner, QStringLiteral("bannerLabel"));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    QPushButton* button = plainButton(actionTitle, Brand::font(11, QFont::Medium), Brand::accentTeal, banner,
                                      QStringLiteral("bannerActionButton"));
    connect(button, &QPushButton::clicked, this, std::move(action));
    row->addWidget(button);
    if (onDismiss) {
        QToolButton* dismiss = symbolButton(QStringLiteral("xmark"), 9, Brand::muted, banner,
                                            QStringLiteral("bannerDismissButton"));
        connect(dismiss, &QToolButton::clicked, this, std::move(onDismiss));
        row->addWidget(dismiss);
    }
    return banner;
}

void OverlayView::refreshBanners() {
    if (!m_engine) return;
    // This banner is created or removed only when the permission state has changed since the last
    // call. On other refreshes the same widget stays where it is.
    const bool wantAccessibility = !m_engine->accessibilityTrusted();
    if (wantAccessibility && !m_accessibilityBanner) {
        m_accessibilityBanner = makeBanner(
            QStringLiteral("accessibilityBanner"),
            QStringLiteral("Enable Accessibility for Orvanta to read your writing."),
            QStringLiteral("Open Settings"),
            [] { PrivacySettings::openPane(QStringLiteral("Privacy_Accessibility")); }, nullptr);
        m_bannerColumn->insertWidget(0, m_accessibilityBanner);
    } else if (!wantAccessibility && m_accessibilityBanner) {
        delete m_accessibilityBanner;
        m_accessibilityBanner = nullptr;
    }

    // The subject banner is rebuilt on each call, as its message names both the detected and the
    // chosen subject and either may have changed. This is also why subjectChanged leads here.
    // Without a mismatch, none is shown.
    delete m_subjectBanner;
    m_subjectBanner = nullptr;
    if (const auto& mismatch = m_engine->subjectMismatch()) {
        const QString message = QStringLiteral("This looks like %1, not %2 — switch?")
                                    .arg(CoachingSubjects::label(mismatch->detected),
                                         CoachingSubjects::label(m_settings.subject()));
        QPointer<FeedbackEngine> engine = m_engine;
        m_subjectBanner = makeBanner(
            QStringLiteral("subjectBanner"), message, QStringLiteral("Switch"),
            [this, engine] {
                // The mismatch is read again at the time of the click, since the engine may have
                // gone or dropped the mismatch after the banner was made. The subject detected now
                // is the one applied, and an earlier dismissal is cleared with it.
                if (!engine || !engine->subjectMismatch()) return;
                const CoachingSubject detected = engine->subjectMismatch()->detected;
                m_settings.setSubject(detected);
                engine->setSubjectMismatch(std::nullopt);
                engine->setDismissedMismatchSubject(std::nullopt);
            },
            [engine] {
                if (!engine) return;
                // The order matters: the dismissed subject is taken from the mismatch, which the
                // next call clears. Swapped, the engine would be told that nothing had been
                // dismissed.
                engine->setDismissedMismatchSubject(engine->subjectMismatch()
                                                        ? std::optional(engine->subjectMismatch()->detected)
                                                        : std::nullopt);
                engine->setSubjectMismatch(std::nullopt);
            });
        m_bannerColumn->addWidget(m_subjectBanner);
    }
}

void OverlayView::refreshStatus() {
    const FeedbackStage& stage = m_engine->stage();
    // The defaults serve both idle and tip, whose cases just break: a tip's content belongs to the
    // card, so the status line returns to the hint. The other stages override the text and colour,
    // and only capturing and streaming turn the spinner on.
    QString text = idleLine;
    QColor color = Brand::muted;
    bool spinning = false;
    switch (stage.kind) {
        case FeedbackStage::Kind::idle:
        case FeedbackStage::Kind::tip:
            break;
        case FeedbackStage::Kind::capturing:
            text = QStringLiteral("Reading your document…");
            color = Brand::secondary;
            spinning = true;
            break;
        case FeedbackStage::Kind::streaming:
            text = QStringLiteral("Coach thinking…");
            color = Brand::secondary;
            spinning = true;
            break;
        case FeedbackStage::Kind::error:
            text = stage.text;
            color = Brand::danger;
            break;
        case FeedbackStage::Kind::couldNotRead:
            text = QStringLiteral(
                "Couldn't read the writing on screen. Click into your document (Docs, Word, Pages) so it is "
                "visible, "
                "then press Super+Return again.\n\nOrvanta reads the screen through X11: if you use a "
                "Wayland "
                "session, log in with an X11 session instead.");
            color = Brand::warning;
            break;
    }
    m_statusSpinner->setVisible(spinning);
    m_statusLabel->setText(text);
    // Setting a style sheet replaces the one from makeLabel(), so the transparent background has
    // to be repeated along with the new colour.
    m_statusLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
}

void OverlayView::refreshCard() {
    const bool isTip = m_engine->stage().kind == FeedbackStage::Kind::tip;
    const auto& tip = m_engine->lastParsedTip();
    // A card needs three things: the tip stage, a parsed tip, and a sentence fix found for the
    // text that the tip was made from. If one is missing, fix is empty and a card still on show is
    // removed.
    const auto fix = isTip && tip ? tip->sentenceFix(m_engine->lastTipSourceText()) : std::nullopt;
    if (!fix) {
        // The card is destroyed later, from the event loop, so code of its own that is still
        // running can finish. The pointer is cleared at once, which lets the next fix build a new
        // card.
        if (m_card) m_card->deleteLater();
        m_card = nullptr;
        return;
    }
    if (m_card) return;  // the same tip keeps its card and the card's state
    m_card = new SentenceFixCard(*tip, *fix, this);
    m_cardSlot->addWidget(m_card);
}

void OverlayView::refreshTranscript() {
    const auto& turns = m_engine->chatMessages();
    // Only turns beyond m_shownTurns get bubbles: with 2 shown and 4 in the list, turns 2 and 3
    // are added and the count becomes 4. This relies on the list growing at its end and on shown
    // turns keeping their content, since existing bubbles are not rewritten.
    if (turns.size() == m_shownTurns) return;
    QWidget* content = m_transcriptScroll->widget();
    for (size_t i = m_shownTurns; i < turns.size(); ++i) {
        const ChatTurn& turn = turns[i];
        const bool user = turn.role == ChatTurn::Role::user;
        auto* bubble = new QWidget(content);
        bubble->setObjectName(user ? QStringLiteral("userBubble") : QStringLiteral("coachBubble"));
        auto* bubbleColumn = new QVBoxLayout(bubble);
        bubbleColumn->setContentsMargins(0, 0, 0, 0);
        bubbleColumn->setSpacing(2);
        const Qt::Alignment side = user ? Qt::AlignRight : Qt::AlignLeft;
        bubbleColumn->addWidget(makeLabel(user ? QStringLiteral("YOU") : QStringLiteral("COACH"),
                                          Brand::monospacedFont(9, QFont::Medium, 0.6), Brand::faint, bubble),
                                0, side);
        QLabel* body =
            makeLabel(turn.content, Brand::font(12), Brand::bright, bubble, QStringLiteral("bubbleLabel"));
        body->setWordWrap(true);
        body->setMargin(8);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const QColor tone = user ? Brand::accent : QColor(Qt::white);
        // Replaces the style from makeLabel(), so the text colour is given again. Both roles share
        // one pattern: a faint fill and a stronger border of the same tone, at 0.18 and 0.35 for
        // the user and 0.08 and 0.12 for the coach.
        body->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3;"
                           " border-radius: 6px; }")
                .arg(Brand::bright.name(), rgba(tone, user ? 0.18 : 0.08), rgba(tone, user ? 0.35 : 0.12)));
        bubbleColumn->addWidget(body, 0, side);
        // Above the streaming bubble, which stays last.
        m_transcript->insertWidget(m_transcript->indexOf(m_streamingBubble), bubble);
    }
    m_shownTurns = turns.size();
    // The scroll bar's maximum grows only once the layout has taken in the new bubbles. Reading it
    // straight away would stop short of the last turn, so the jump waits for the event loop.
    QTimer::singleShot(0, this, [this] {
        m_transcriptScroll->verticalScrollBar()->setValue(m_transcriptScroll->verticalScrollBar()->maximum());
    });
}

void OverlayView::refreshStreamingBubble() {
    // Needed here as well as in refresh(), because the engine's partial-text signal calls this
    // method directly.
    if (!m_engine) return;
    const bool streaming = m_engine->chatStreaming();
    m_streamingBubble->setVisible(streaming);
    const QString partial = m_engine->chatStreamPartial();
    // The label's text is replaced, not added to, so the engine must supply the whole answer so
    // far. Until the first text arrives, an ellipsis keeps the bubble from looking empty.
    m_streamingText->setText(partial.isEmpty() ? QStringLiteral("…") : partial);
    // While an answer streams, the field takes no input, so a second question cannot be typed
    // before the first is answered. The lower opacity makes this visible.
    m_chatField->setEnabled(!streaming);
    m_chatFieldOpacity->setOpacity(streaming ? 0.7 : 1.0);
    if (streaming) {
        // Follows the growing answer. As with the finished turns, the scroll waits until the
        // layout knows the bubble's new height.
        QTimer::singleShot(0, this,
                           [this] { m_transcriptScroll->ensureWidgetVisible(m_streamingBubble, 0, 0); });
    }
}

void OverlayView::sendChat() {
    // A question of spaces alone is ignored and left in the field. Otherwise the trimmed copy is
    // taken before the field is cleared, so "  Is this clear? " reaches the engine as "Is this
    // clear?".
    const QString question = common::trimmed(m_chatField->text());
    if (question.isEmpty()) return;
    m_chatField->setText(QString());
    if (m_engine) m_engine->sendChat(question);
}
