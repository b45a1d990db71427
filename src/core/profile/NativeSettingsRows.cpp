/*
 * Provides the building blocks of the settings page: a captioned card and the two kinds of row
 * stacked in it. Both rows get their icon, title and note from nativeSettingsRowLayout() and then
 * add their own trailing widget, a chevron or a switch. Input leaves a row through the callback
 * given to its constructor, and new values come in through the setters. The rows paint their own
 * divider, and the link row also its highlight, beneath the child labels.
 */
#include "profile/NativeSettingsRows.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/NativePageKit.h"
#include "brand/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Row texts leave clicks to the row.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* label = Kit::label(text, font, color, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The divider under every row: from under the text to the trailing edge.
void paintDivider(QWidget* row) {
    QPainter painter(row);
    // The text begins at 14 margin + 20 icon + 13 spacing = 47, so a line from 48 starts under its
    // first letter. In a row 400 wide and 50 high it covers x 48 to 399 at y 49, the last pixel
    // row.
    painter.fillRect(QRect(48, row->height() - 1, row->width() - 48, 1), Brand::hairline);
}

}  // namespace

QHBoxLayout* nativeSettingsRowLayout(QWidget* row, const QString& title, const QString& note,
                                     const QString& symbol, QLabel** noteLabel) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 13, 14, 13);
    layout->setSpacing(13);
    auto* icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("symbolLabel"));
    // A fixed width keeps the titles of all rows in one column, however wide their symbols are.
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Rendered for the screen's pixel ratio at the time the row is built, so the symbol is sharp
    // on a scaled display.
    icon->setPixmap(Symbols::pixmap(symbol, 15, Brand::accent, row->devicePixelRatioF()));
    icon->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(icon, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* titleLabel = plainLabel(title, Brand::font(13, QFont::DemiBold), Brand::bright, row);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    auto* note_ = plainLabel(note, Brand::font(11), Brand::secondary, row);
    note_->setObjectName(QStringLiteral("noteLabel"));
    note_->setWordWrap(true);
    text->addWidget(titleLabel);
    text->addWidget(note_);
    // The stretch gives the text all spare width, which pushes whatever the caller adds next to
    // the trailing edge.
    layout->addLayout(text, 1);
    // Callers that never change the note may pass null.
    if (noteLabel) *noteLabel = note_;
    return layout;
}

NativeSwitch::NativeSwitch(QWidget* parent) : QAbstractButton(parent) {
    // Being checkable makes the base class flip the state on a click before it emits clicked(),
    // which then carries the new value.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Fixed in both directions, so a layout keeps the switch at its size hint of 38 by 22.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("switchButton"));
}

void NativeSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.5);
    // Moved in by one pixel so that the outline is not cut off at the widget's edge.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, track.height() / 2, track.height() / 2);
    painter.fillPath(trackPath, isChecked() ? Brand::accent : Brand::raised);
    painter.setPen(QPen(isChecked() ? Brand::accent : Brand::edge, 1));
    painter.drawPath(trackPath);
    const qreal knob = track.height() - 4;
    // At 38 by 22 the track is 36 by 20 from (1, 1) and the knob is 16 wide. Off puts it at x = 1
    // + 2 = 3, on at 37 - 16 - 2 = 19, so it keeps a gap of 2 at either end.
    const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Brand::onAccent : Brand::body);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

NativeSettingsGroup::NativeSettingsGroup(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsGroup"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* caption = plainLabel(title, Brand::monospacedFont(10, QFont::DemiBold, 0.9), Brand::muted, this);
    caption->setObjectName(QStringLiteral("captionLabel"));
    column->addWidget(caption);

    // The card: rows stack without spacing, under its hairline.
    auto* card = new NativePanel(this);
    card->setObjectName(QStringLiteral("groupCard"));
    // The card's own layout is kept, so rows added later land inside the card and not under it.
    m_rows = card->body();
    column->addWidget(card);
}

void NativeSettingsGroup::addRow(QWidget* row) {
    // Rows appear in the order they are added. The layout gives the row the widget it manages as
    // parent, so the parent passed to the row's constructor need not be the card.
    m_rows->addWidget(row);
}

NativeSettingsLinkRow::NativeSettingsLinkRow(const QString& title, const QString& note, const QString& symbol,
                                             std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("linkRow"));
    setAccessibleName(title);
    // This text is not drawn, since paintEvent() paints just the highlight and the divider; the
    // title label shows the words.
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QHBoxLayout* layout = nativeSettingsRowLayout(this, title, note, symbol, &m_note);
    auto* chevron = new QLabel(this);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron->setStyleSheet(QStringLiteral("background: transparent;"));
    chevron->setPixmap(
        Symbols::pixmap(QStringLiteral("chevron.right"), 10, Brand::muted, devicePixelRatioF()));
    layout->addWidget(chevron, 0, Qt::AlignVCenter);
    // The row owns its action. An empty one is allowed and makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void NativeSettingsLinkRow::setNote(const QString& note) {
    m_note->setText(note);
}

QString NativeSettingsLinkRow::note() const {
    return m_note->text();
}

QSize NativeSettingsLinkRow::sizeHint() const {
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

void NativeSettingsLinkRow::paintEvent(QPaintEvent*) {
    // The highlight is at full strength while pressed and at 0.6 while hovered. Its painter lives
    // in this block because it must end before paintDivider() opens another on the same widget; Qt
    // allows one active painter at a time.
    if (underMouse() || isDown()) {
        QPainter painter(this);
        painter.fillRect(rect().adjusted(1, 1, -1, -1),
                         Brand::withAlpha(Brand::active, isDown() ? 1.0 : 0.6));
    }
    // Drawn last, so the highlight does not cover the divider.
    paintDivider(this);
}

NativeSettingsToggleRow::NativeSettingsToggleRow(const QString& title, const QString& note,
                                                 const QString& symbol, std::function<void(bool)> onChange,
                                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("toggleRow"));
    setAccessibleName(title);
    QHBoxLayout* layout = nativeSettingsRowLayout(this, title, note, symbol, &m_note);
    m_switch = new NativeSwitch(this);
    // The switch has no text of its own, so without this name a screen reader could not tell which
    // setting it belongs to.
    m_switch->setAccessibleName(title);
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
    // clicked() comes from the user only; setChecked() by the page stays silent.
    connect(m_switch, &QAbstractButton::clicked, this, [onChange = std::move(onChange)](bool on) {
        if (onChange) onChange(on);
    });
}

void NativeSettingsToggleRow::setValue(bool on) {
    m_switch->setChecked(on);
}

bool NativeSettingsToggleRow::value() const {
    return m_switch->isChecked();
}

void NativeSettingsToggleRow::setSwitchDisabled(bool disabled) {
    m_switch->setEnabled(!disabled);
}

void NativeSettingsToggleRow::setNote(const QString& note) {
    m_note->setText(note);
}

void NativeSettingsToggleRow::paintEvent(QPaintEvent*) {
    paintDivider(this);
}
