/*
 * Makes the small pieces a page is built from: text labels, capsules, flat buttons, hairlines, and
 * the look of fields, date pop-ups and check boxes. Labels and hairlines get their colour through
 * the palette, buttons and input controls through style sheets, and paintCard draws fills and
 * borders directly. The makers that take a parent leave ownership to it; with a null parent the
 * caller has to place or delete the widget.
 */
#include "brand/KitPainting.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QFrame>
#include <QTextCharFormat>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>

namespace Kit {

namespace {

// A label that breaks its own lines and elides the last one allowed. The full text stays in
// m_full, while QLabel holds only the broken version for the current width, so a wider label can
// win back words that a narrow one had cut.
class LinesLabel : public QLabel {
public:
    LinesLabel(QString text, int maxLines, QWidget* parent)
        : QLabel(parent), m_full(std::move(text)), m_maxLines(maxLines) {}

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override {
        // Lines are counted by their separators: two newlines mean three lines, and an empty text
        // still counts as one.
        return static_cast<int>(shown(width).count(u'\n') + 1) * fontMetrics().lineSpacing();
    }
    [[nodiscard]] QSize sizeHint() const override {
        // The width comes from the text QLabel holds now, which may already be broken; the height
        // is worked out again from the full text at that width.
        const QSize hint = QLabel::sizeHint();
        return {hint.width(), heightForWidth(hint.width())};
    }
    void refit() {
        const QString text = shown(width());
        // Sets the text only when the breaks changed, since a new text makes the label ask for a
        // new layout, here from within a resize.
        if (text != QLabel::text()) setText(text);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    // The lines as drawn at `width`: at most m_maxLines, the last elided.
    [[nodiscard]] QString shown(int width) const {
        // Before it has a width there is nothing to break against, so the full text stands.
        if (width <= 0) return m_full;
        QTextLayout layout(m_full, font());
        layout.beginLayout();
        QStringList lines;
        qsizetype lastStart = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            // The width decides how much text the line takes, so it must be set before textLength
            // is read or the next line is created.
            line.setLineWidth(width);
            // With a limit of 2, the first line sees 0 + 1 and is added as broken; the second sees
            // 1 + 1 and takes all the remaining text, which is elided only if it is too wide.
            // simplified() turns line breaks in that rest into spaces, so it stays one line.
            if (lines.size() + 1 == m_maxLines) {
                lastStart = line.textStart();
                lines << fontMetrics().elidedText(m_full.mid(lastStart).simplified(), Qt::ElideRight, width);
                break;
            }
            lines << m_full.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return lines.join(u'\n');
    }

    QString m_full;
    int m_maxLines;
};

// A label on a pill-shaped fill. The radius is half the current height, so a label 20 px high gets
// ends of radius 10 at whatever size it has.
class CapsuleLabel : public QLabel {
public:
    CapsuleLabel(const QColor& fill, QWidget* parent) : QLabel(parent), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const qreal radius = height() / 2.0;
        paintCard(painter, QRectF(rect()), radius, m_fill, QColor());
        // Only one painter may be active on a widget, so this one ends before QLabel opens its own
        // to draw the text over the fill.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QColor m_fill;
};

}  // namespace

// Draws a rounded fill, then a border on top; an invalid colour leaves out its part. The painter's
// state is saved and restored, so the caller keeps its own pen, brush and render hints.
void paintCard(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& stroke,
               qreal lineWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill.isValid()) {
        QPainterPath body;
        body.addRoundedRect(rect, radius, radius);
        painter.fillPath(body, fill);
    }
    if (stroke.isValid() && lineWidth > 0) {
        // A pen is centred on its path, so the path moves in by half the line to keep the border
        // inside the rect. A 2 px line on a radius of 8 runs 1 px in with radius 7, and its outer
        // edge meets the fill's curve. The radius stops at 0 for square corners.
        const qreal inset = lineWidth / 2;
        const QRectF edge = rect.adjusted(inset, inset, -inset, -inset);
        QPainterPath border;
        border.addRoundedRect(edge, qMax<qreal>(0, radius - inset), qMax<qreal>(0, radius - inset));
        painter.setPen(QPen(stroke, lineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(border);
    }
    painter.restore();
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
              const QString& objectName) {
    auto* result = new QLabel(parent);
    if (!objectName.isEmpty()) result->setObjectName(objectName);
    // Set before the text, so markup in it is shown as typed and not detected as rich text.
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(true);
    result->setFont(font);
    result->setText(text);
    // An empty text still takes its line, as a stack of lines would show it.
    result->setMinimumHeight(QFontMetrics(font).height());
    result->setAttribute(Qt::WA_TranslucentBackground);
    setLabelColor(result, color);
    return result;
}

QLabel* linesLabel(const QString& text, const QFont& font, const QColor& color, int maxLines, QWidget* parent,
                   const QString& objectName) {
    // The limit is at least 1: with 0 the test for the last line would never match, and the text
    // would run on without a limit.
    auto* result = new LinesLabel(text, qMax(1, maxLines), parent);
    if (!objectName.isEmpty()) result->setObjectName(objectName);
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(false);  // the lines are broken here, to know where the last one ends
    result->setFont(font);
    result->setText(text);
    // The tooltip keeps the whole text within reach when the last line is elided.
    result->setToolTip(text);
    result->setMinimumHeight(QFontMetrics(font).height());
    // The width hint is ignored, so a long text cannot force its page wider; the label takes the
    // width it is given and breaks its lines to that.
    result->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    result->setAttribute(Qt::WA_TranslucentBackground);
    setLabelColor(result, color);
    return result;
}

void setLabelColor(QLabel* label, const QColor& color) {
    // Inside a button a label draws with the button's text role, not the window's: set both,
    // in every colour group, and pin the role so an ancestor cannot swap it.
    QPalette palette = label->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::ButtonText, color);
    }
    label->setPalette(palette);
    label->setForegroundRole(QPalette::WindowText);
}

QString buttonText(const QString& plain) {
    // Doubles each "&", so "A & B" becomes "A && B" and the button draws a single "&" without a
    // shortcut. plainButton passes its text on as it is, so a literal "&" has to come through here
    // first.
    return QString(plain).replace(u'&', QStringLiteral("&&"));
}

QPushButton* plainButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                         const QString& objectName) {
    auto* button = new QPushButton(text, parent);
    if (!objectName.isEmpty()) button->setObjectName(objectName);
    button->setFont(font);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The disabled colour is the same one at alpha 128, about half: 180, 255, 57 becomes rgba(180,
    // 255, 57, 128). name() leaves out alpha, so the enabled text is drawn opaque whatever alpha
    // the colour had.
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 2px 0; "
                       "text-align: left; }"
                       "QPushButton:disabled { color: %2; }")
            .arg(color.name(), QStringLiteral("rgba(%1, %2, %3, 128)")
                                   .arg(color.red())
                                   .arg(color.green())
                                   .arg(color.blue())));
    // Held at its size hint, so the clickable area does not stretch across the row.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

QString fieldStyleSheet(const QColor& fill) {
    // The drop-down and spin buttons are left to the application style, which draws the kit's
    // real triangles: a sheet rule for them would replace them with empty boxes.
    return QStringLiteral(
               "QLineEdit, QComboBox, QDateEdit, QTimeEdit { color: %1; background: %2; border: 1px solid %3;"
               " border-radius: 5px; padding: 6px 8px; selection-background-color: %4; selection-color: %5; }"
               "QLineEdit:focus, QComboBox:focus, QDateEdit:focus, QTimeEdit:focus { border-color: %4; }"
               "QComboBox { padding-right: 26px; }"
               "QTimeEdit { padding-right: 18px; }"
               "QTimeEdit::up-button, QTimeEdit::down-button { width: 16px; }"
               "QComboBox QAbstractItemView { color: %1; background: %6; border: 1px solid %3; outline: none;"
               " selection-background-color: %7; selection-color: %1; }")
        .arg(Brand::bright.name(), fill.name(), Brand::edge.name(), Brand::accent.name(), Brand::onAccent.name(),
             Brand::raised.name(), Brand::active.name());
}

void styleDatePicker(QDateEdit* editor) {
    // The editor's calendar pop-up must be switched on before this call: without it
    // calendarWidget() returns null, and the lines below use it unchecked.
    QCalendarWidget* calendar = editor->calendarWidget();
    calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    QTextCharFormat plain;
    plain.setForeground(Brand::body);
    // Qt draws weekend days in red by default; this gives them the colour of the other days.
    for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) calendar->setWeekdayTextFormat(day, plain);
    QTextCharFormat header;
    header.setForeground(Brand::muted);
    header.setBackground(Brand::raised);
    calendar->setHeaderTextFormat(header);
    calendar->setStyleSheet(
        QStringLiteral("QCalendarWidget { background: %1; border: 1px solid %2; border-radius: 6px; }"
                       "QCalendarWidget QWidget#qt_calendar_navigationbar { background: %3; }"
                       "QCalendarWidget QToolButton { color: %4; background: transparent; border: none;"
                       " padding: 4px 8px; }"
                       "QCalendarWidget QToolButton:hover { background: %5; border-radius: 4px; }"
                       "QCalendarWidget QAbstractItemView { color: %6; background: %1; outline: none;"
                       " selection-background-color: %7; selection-color: %8; }"
                       "QCalendarWidget QAbstractItemView:disabled { color: %9; }")
            .arg(Brand::ground.name(), Brand::edge.name(), Brand::raised.name(), Brand::bright.name(),
                 Brand::active.name(), Brand::body.name(), Brand::accent.name(), Brand::onAccent.name(),
                 Brand::faint.name()));
    // The pop-up's own window gets the frame the calendar draws.
    calendar->setContentsMargins(1, 1, 1, 1);
}

// The checked state shows by fill alone, as the sheet gives the indicator no image. Between
// equally specific rules the later one wins, so a disabled box takes the disabled colours even
// when it is checked.
void styleCheckBox(QCheckBox* box, const QColor& text) {
    box->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; spacing: 9px; background: transparent; }"
                       "QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid %2;"
                       " border-radius: 4px; background: %3; }"
                       "QCheckBox::indicator:checked { border-color: %4; background: %4; }"
                       "QCheckBox::indicator:disabled { border-color: %5; background: %6; }")
            .arg(text.name(), Brand::secondary.name(), Brand::raised.name(), Brand::accent.name(),
                 Brand::edge.name(), Brand::active.name()));
}

QFrame* hairline(QWidget* parent, const QColor& color) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // A plain QFrame draws no frame, so the line is purely its background, filled from the Window
    // role set below.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    return line;
}

QLabel* capsule(const QString& text, const QFont& font, const QColor& color, const QColor& fill, int paddingX,
                int paddingY, QWidget* parent, const QString& objectName) {
    auto* result = new CapsuleLabel(fill, parent);
    if (!objectName.isEmpty()) result->setObjectName(objectName);
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    result->setText(text);
    // The margins are the padding: they count in the size hint, and the fill covers them. Text 14
    // px high with a paddingY of 3 gives a capsule 20 px high, and the fixed policy keeps a layout
    // from stretching it.
    result->setContentsMargins(paddingX, paddingY, paddingX, paddingY);
    result->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLabelColor(result, color);
    return result;
}

}  // namespace Kit
