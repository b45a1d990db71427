/*
 * Builds the small widgets that the study pages are made of and decides when a page redraws. The
 * factory functions pass no parent, so the caller has to place the result in a layout or otherwise
 * own it. PageRedraw folds a burst of schedule calls into one deferred pass, which rebuilds or
 * merely refreshes depending on a key. The two button classes paint their own background; one
 * takes its size from a layout of child widgets, the other from its text.
 */
#include "study/StudyWidgets.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/Symbols.h"

#include <QBoxLayout>
#include <QChildEvent>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace studyui {

QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wrap) {
    QLabel* result = Kit::label(text, font, color);
    result->setWordWrap(wrap);
    return result;
}

QWidget* rule() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    // A plain QWidget leaves its background unpainted by default; with this on, the palette's
    // Window colour below fills the one-pixel strip.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Brand::hairline);
    line->setPalette(palette);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

QPushButton* button(const QString& title, const BrandButtonStyle& style, const QString& objectName) {
    auto* result = new QPushButton(title);
    result->setObjectName(objectName);
    style.apply(result);
    return result;
}

QWidget* shareControl(const QString& text) {
    auto* control = new QWidget;
    control->setObjectName(QStringLiteral("shareControl"));
    auto* layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* share =
        button(QStringLiteral("Share"), BrandPrimaryButtonStyle::shared(), QStringLiteral("shareButton"));
    share->setIcon(QIcon(Symbols::pixmap(QStringLiteral("square.and.arrow.up"), 13, Brand::onAccent, 2)));
    share->setIconSize(QSize(13, 13));
    auto* copied = label(QStringLiteral("Copied to the clipboard"), Brand::font(11), Brand::secondary, false);
    copied->setObjectName(QStringLiteral("copiedLabel"));
    copied->hide();
    // The label is the context object of both the connection and the timer, so neither can fire on
    // it after it is destroyed. The lambda holds its own copy of the text.
    QObject::connect(share, &QPushButton::clicked, copied, [copied, text] {
        QGuiApplication::clipboard()->setText(text);
        copied->show();
        QTimer::singleShot(2500, copied, &QWidget::hide);
    });
    layout->addWidget(share);
    layout->addWidget(copied);
    return control;
}

PageRedraw::PageRedraw(std::function<QString()> key, std::function<void()> rebuild,
                       std::function<void()> refresh, QObject* parent)
    : QObject(parent), m_key(std::move(key)), m_rebuild(std::move(rebuild)), m_refresh(std::move(refresh)) {}

void PageRedraw::schedule() {
    if (m_pending) return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the callbacks run, so that a schedule() made from inside them queues
        // another pass instead of being swallowed.
        m_pending = false;
        // Without a key or a refresh callback there is nothing to compare or nothing lighter to
        // run, so the pass is a full rebuild.
        if (m_key && m_refresh && m_key() == m_builtKey) {
            m_refresh();
        } else {
            rebuildNow();
        }
    });
}

void PageRedraw::rebuildNow() {
    // The key is taken before the rebuild: if rebuilding changes the model, the next scheduled
    // pass sees a different key and rebuilds again.
    if (m_key) m_builtKey = m_key();
    m_rebuild();
}

CardButton::CardButton(Look look, QBoxLayout* face, QWidget* parent) : QAbstractButton(parent), m_look(look) {
    // Installing the layout makes its widgets children of this button, which lets the search below
    // find them and triggers childEvent for each. The face has to be filled beforehand, as labels
    // added later do not join the accessible name.
    setLayout(face);
    // Labels on the face take WindowText, which they derive from a Window background, not ButtonText.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The card has no text of its own: a screen reader names it by the words and figures on its
    // face, not its marks (a page names it itself where those say less than what the card does).
    QStringList words;
    for (const QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const QString text = label->text();
        // Labels without a letter or digit are skipped: "Paper 1", "›" and "90 MIN" are read out
        // as "Paper 1, 90 MIN".
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            words << text;
    }
    setAccessibleName(words.join(QStringLiteral(", ")));
}

void CardButton::setLook(Look look) {
    m_look = look;
    update();
}

QSize CardButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize(40, 40);
}

QSize CardButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

bool CardButton::hasHeightForWidth() const {
    return layout() && layout()->hasHeightForWidth();
}

int CardButton::heightForWidth(int width) const {
    // With no layout, -1 is Qt's way of saying that the height does not depend on the width.
    return layout() ? layout()->totalHeightForWidth(width) : -1;
}

void CardButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Kit::paintCard(painter, QRectF(rect()), m_look.radius, isDown() ? m_look.fill.lighter(130) : m_look.fill,
                   m_look.stroke);
}

void CardButton::childEvent(QChildEvent* event) {
    // The face's labels and icons must let the click through to the button.
    if (event->added() && event->child()->isWidgetType()) {
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QAbstractButton::childEvent(event);
}

// The selection is fixed at construction and has no setter, so a page shows a change by making a
// new chip.
ChipButton::ChipButton(const QString& title, bool selected, const QFont& font, int paddingX, int paddingY,
                       QWidget* parent)
    : QAbstractButton(parent), m_selected(selected), m_paddingX(paddingX), m_paddingY(paddingY) {
    setText(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ChipButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The padding counts on both sides: text 40 wide and 16 high with paddings 10 and 4 gives 60
    // by 24, which the Fixed size policy makes the chip's size in a layout.
    return {metrics.horizontalAdvance(text()) + 2 * m_paddingX, metrics.height() + 2 * m_paddingY};
}

void ChipButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Kit::paintCard(painter, QRectF(rect()), 6, m_selected ? Brand::accent : Brand::active, QColor());
    painter.setPen(m_selected ? Brand::onAccent : Brand::body);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace studyui
