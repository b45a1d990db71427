/*
 * Builds a card that shows a quoted sentence, reveals a margin note with a button after 120 ms,
 * and swaps in the revision when the button is clicked. The constructor creates both states'
 * widgets up front and hides what is not yet due. `revealNote` and `applyFix` then only show, hide
 * and restyle them. `m_fixed` goes from false to true once and never back.
 */
#include "overlay/SentenceFixCard.h"

#include "brand/BrandTheme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Plain text format keeps Qt from reading tip text as rich text, so something like "<b>" appears
// literally.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                  const char* name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; border: none;").arg(color.name()));
    return label;
}

// `QColor::name()` yields "#rrggbb" without alpha, so translucent colours are written this way:
// pure red at 0.4 becomes "rgba(255, 0, 0, 0.4)".
QString rgba(const QColor& color, qreal opacity) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(opacity);
}

// Opacity is set to 0 before the effect is attached, so the widget does not flash at full strength
// before the first frame. Effect and animation both belong to the widget and go with it if it is
// destroyed mid-fade.
void fadeIn(QWidget* widget, int durationMs, QEasingCurve::Type curve) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setDuration(durationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(curve);
    // The effect goes once the widget is fully shown, so text renders crisply again.
    QObject::connect(animation, &QPropertyAnimation::finished, widget,
                     [widget] { widget->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

// The tip and fix are copied because `applyFix` needs the revision long after the constructor's
// references may have ended.
SentenceFixCard::SentenceFixCard(const TipResult& tip, const TipResult::SentenceFix& fix, QWidget* parent)
    : QFrame(parent), m_tip(tip), m_fix(fix) {
    setObjectName(QStringLiteral("sentenceFixCard"));
    // The selector names this card because QLabel is also a QFrame: a plain QFrame rule would
    // paint the labels inside too.
    setStyleSheet(QStringLiteral("QFrame#sentenceFixCard { background: %1; border-radius: 8px; }")
                      .arg(Brand::active.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    m_sentence = textLabel(fix.quote, Brand::font(13, QFont::Medium), Brand::bright, this, "quoteLabel");
    m_sentence->setMargin(10);
    // Replaces the plain style set by `textLabel` with the tinted box, in the warning tone since
    // `m_fixed` is still false.
    styleSentenceBox();
    column->addWidget(m_sentence);

    m_note = new QWidget(this);
    m_note->setObjectName(QStringLiteral("marginNote"));
    auto* noteRow = new QHBoxLayout(m_note);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(8);
    auto* bar = new QFrame(m_note);
    bar->setFixedWidth(2);
    bar->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(rgba(Brand::warning, 0.4)));
    noteRow->addWidget(bar);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(6);
    lines->addWidget(textLabel(QStringLiteral("FIRST THING I'D FIX"),
                               Brand::monospacedFont(10, QFont::DemiBold, 0.8), Brand::warning, m_note,
                               "noteHeaderLabel"));
    lines->addWidget(textLabel(tip.section.toUpper(), Brand::monospacedFont(9, QFont::Medium, 0.6),
                               Brand::faint, m_note, "sectionLabel"));
    lines->addWidget(textLabel(tip.problem, Brand::font(12), Brand::body, m_note, "problemLabel"));
    m_fixButton = new QPushButton(QStringLiteral("FIX IT"), m_note);
    m_fixButton->setObjectName(QStringLiteral("fixButton"));
    m_fixButton->setAccessibleName(
        QStringLiteral("Replace the highlighted sentence with the suggested revision"));
    m_fixButton->setFont(Brand::font(11, QFont::DemiBold));
    m_fixButton->setCursor(Qt::PointingHandCursor);
    m_fixButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none;"
                                              " border-radius: 4px; padding: 7px 12px; }")
                                   .arg(Brand::onAccent.name(), Brand::accent.name()));
    m_fixedLabel = textLabel(QStringLiteral("FIXED"), Brand::monospacedFont(10, QFont::DemiBold, 0.8),
                             Brand::success, m_note, "fixedLabel");
    m_fixedLabel->hide();
    lines->addWidget(m_fixButton, 0, Qt::AlignLeft);
    lines->addWidget(m_fixedLabel);
    noteRow->addLayout(lines, 1);
    // Hiding the container hides the button with it, so the fix cannot be clicked before the note
    // is revealed.
    m_note->hide();
    column->addWidget(m_note);

    connect(m_fixButton, &QPushButton::clicked, this, &SentenceFixCard::applyFix);
    // The note slides in shortly after the sentence.
    QTimer::singleShot(120, this, &SentenceFixCard::revealNote);
}

// The tone and object name follow `m_fixed`, so set the flag before calling this. The style rule
// selects by type, not by name, so renaming the label does not detach it.
void SentenceFixCard::styleSentenceBox() {
    const QColor tone = m_fixed ? Brand::success : Brand::warning;
    m_sentence->setObjectName(m_fixed ? QStringLiteral("revisionLabel") : QStringLiteral("quoteLabel"));
    m_sentence->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3;"
                                             " border-radius: 6px; }")
                                  .arg(Brand::bright.name(), rgba(tone, 0.16), rgba(tone, 0.4)));
}

// Run by the timer bound to this card, so a card destroyed within the 120 ms is not called.
void SentenceFixCard::revealNote() {
    m_noteRevealed = true;
    m_note->show();
    fadeIn(m_note, 280, QEasingCurve::OutCubic);
}

// Repeat calls do nothing. The quote is replaced at once, and the revision then fades in from zero
// opacity; the two sentences are never blended.
void SentenceFixCard::applyFix() {
    if (m_fixed) return;
    m_fixed = true;
    m_sentence->setText(m_fix.revision);
    styleSentenceBox();
    m_fixButton->hide();
    m_fixedLabel->show();
    fadeIn(m_sentence, 240, QEasingCurve::InOutCubic);
}
