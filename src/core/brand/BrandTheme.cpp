/*
 * Sets the application's look: text sizes derived from the desktop's body font, the palette, the
 * icon search paths, field arrows and push buttons. install() needs a running QApplication; it
 * sets the style, font and palette and then starts the application-wide helpers. The button
 * classes are proxy styles: apply() attaches one shared object to a button, and Qt then calls it
 * back for the size and the drawing. Both measure the caption and the busy mark in the same way,
 * so a change to one has to be made in the other. Subclasses supply only metrics and colours.
 */
#include "brand/BrandTheme.h"

#include "brand/BrandAccessibility.h"
#include "brand/BrandFocusReveal.h"
#include "brand/BrandFocusRing.h"
#include "brand/BrandKeyboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QProxyStyle>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleOptionButton>

namespace Brand {

QString fontFamily() {
    // Looked up once, on the first call, which needs the application object to exist; fonts added
    // later are not noticed.
    static const QString family = [] {
        // Inter is installed with the app's packages; the fallback keeps text legible without it.
        const QStringList families = QFontDatabase::families();
        for (const char* candidate : {"Inter", "DejaVu Sans"}) {
            if (families.contains(QLatin1String(candidate))) return QString::fromLatin1(candidate);
        }
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

int scaledPixelSize(int designSize, int desktopBody) {
    // Text only grows: a desktop body smaller than the design's counts as scale 1. At scale 1.5 a
    // design size of 13 becomes 19.5 and rounds to 20, before the lower limit is applied. The cast
    // keeps the division from being done in integers.
    const qreal scale = qMax<qreal>(1.0, qreal(desktopBody) / designBodyPixelSize);
    return qMax(smallestPixelSize, qRound(designSize * scale));
}

int desktopBodyPixelSize() {
    static const int size = [] {
        const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // pixelSize() is -1 for a font set in points, which is then converted at 72 points to the
        // inch: 11 pt at 96 dpi is 14.67, so 15 pixels. The result is kept for the run, so a later
        // change of the desktop font has no effect.
        if (general.pixelSize() > 0) return general.pixelSize();
        const QScreen* screen = QGuiApplication::primaryScreen();
        const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        return qRound(general.pointSizeF() * dpi / 72.0);
    }();
    return size;
}

int pixelSize(int designSize) {
    return scaledPixelSize(designSize, desktopBodyPixelSize());
}

QFont font(int designSize, QFont::Weight weight, qreal tracking) {
    QFont result(fontFamily());
    result.setPixelSize(pixelSize(designSize));
    result.setWeight(weight);
    // The spacing is in pixels and, unlike the size, is not scaled with the desktop's text.
    if (tracking != 0) result.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return result;
}

QFont monospacedFont(int designSize, QFont::Weight weight, qreal tracking) {
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPixelSize(pixelSize(designSize));
    result.setWeight(weight);
    if (tracking != 0) result.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return result;
}

QString literalCaption(const QString& text) {
    QString escaped = text;
    // Qt reads a single & in a button's text as a mnemonic marker. "Q&A" becomes "Q&&A" here, and
    // BrandButtonStyle::shownText() turns it back when it measures and draws.
    return escaped.replace(u'&', QStringLiteral("&&"));
}

QColor withAlpha(const QColor& color, qreal opacity) {
    QColor result = color;
    // Replaces the alpha instead of multiplying it, so what the colour had before is lost. The
    // opacity has to lie between 0 and 1.
    result.setAlphaF(static_cast<float>(opacity));
    return result;
}

void fillBackground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

namespace {

// A small solid triangle centred in `box`, pointing up or down.
void paintArrow(QPainter* painter, const QRect& box, bool up, const QColor& color) {
    const QPointF centre = QRectF(box).center();
    const qreal halfWidth = 4;
    const qreal halfHeight = 2.5;
    // y grows downwards, so a negative tip points up: the base then lies 2.5 below the centre and
    // the apex 2.5 above it.
    const qreal tip = up ? -halfHeight : halfHeight;
    const QPolygonF triangle{QPointF(centre.x() - halfWidth, centre.y() - tip),
                             QPointF(centre.x() + halfWidth, centre.y() - tip), QPointF(centre.x(), centre.y() + tip)};
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawPolygon(triangle);
    painter->restore();
}

// The application's style with the kit's arrows: combo boxes, date and time editors styled by
// the kit's sheet draw a real arrow in the secondary grey (a sheet cannot draw one without an
// image file).
class FieldArrowStyle final : public QProxyStyle {
public:
    explicit FieldArrowStyle(const QString& base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_IndicatorArrowDown || element == PE_IndicatorArrowUp || element == PE_IndicatorSpinUp ||
            element == PE_IndicatorSpinDown) {
            paintArrow(painter, option->rect, element == PE_IndicatorArrowUp || element == PE_IndicatorSpinUp,
                       arrowColor(option));
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        // What a style sheet leaves to the base style: the arrow alone, on the sheet's own body.
        if (control == CC_ComboBox && option->subControls == SC_ComboBoxArrow) {
            paintArrow(painter, subControlRect(control, option, SC_ComboBoxArrow, widget), false,
                       arrowColor(option));
            return;
        }
        // Only a box without its frame but with at least one step button is taken over. The two
        // arrows are tested separately because either may be asked for alone.
        if (control == CC_SpinBox && !(option->subControls & SC_SpinBoxFrame) &&
            (option->subControls & (SC_SpinBoxUp | SC_SpinBoxDown))) {
            if (option->subControls & SC_SpinBoxUp)
                paintArrow(painter, subControlRect(control, option, SC_SpinBoxUp, widget), true, arrowColor(option));
            if (option->subControls & SC_SpinBoxDown)
                paintArrow(painter, subControlRect(control, option, SC_SpinBoxDown, widget), false,
                           arrowColor(option));
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

private:
    static QColor arrowColor(const QStyleOption* option) {
        return (option->state & State_Enabled) ? secondary : faint;
    }
};

}  // namespace

void install() {
    // The check keeps a second call from wrapping the style again. The base is given by name, so
    // the proxy makes its own instance: setStyle() deletes the previous application style, and a
    // pointer to that would dangle.
    if (!dynamic_cast<FieldArrowStyle*>(QApplication::style()))
        QApplication::setStyle(new FieldArrowStyle(QApplication::style()->name()));
    QApplication::setFont(font(13));
    QPalette palette;
    palette.setColor(QPalette::Window, ground);
    palette.setColor(QPalette::WindowText, bright);
    palette.setColor(QPalette::Base, card);
    palette.setColor(QPalette::AlternateBase, skeleton);
    palette.setColor(QPalette::Text, bright);
    palette.setColor(QPalette::PlaceholderText, faint);
    palette.setColor(QPalette::Button, raised);
    palette.setColor(QPalette::ButtonText, bright);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, onAccent);
    palette.setColor(QPalette::ToolTipBase, raised);
    palette.setColor(QPalette::ToolTipText, bright);
    palette.setColor(QPalette::Link, accent);
    // setColor() without a group writes all the groups, so these overrides have to follow the
    // general colours or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, faint);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, faint);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, faint);
    QApplication::setPalette(palette);
    // hicolor is the fallback theme of the icon theme standard, so it counts here as no theme
    // chosen.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    // Platforms without a desktop theme (offscreen, minimal) search only the resources; the
    // symbols live in the system's icon folders.
    QStringList searchPaths = QIcon::themeSearchPaths();
    for (const QString& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory)) {
        // Appended, so the folders the platform already searches keep precedence, and none is
        // listed twice.
        if (!searchPaths.contains(folder)) searchPaths.append(folder);
    }
    QIcon::setThemeSearchPaths(searchPaths);
    BrandFocusRing::install();
    BrandKeyboard::install();
    BrandFocusReveal::install();
    BrandAccessibility::install();
}

}  // namespace Brand

namespace {

constexpr qreal buttonRadius = 5;
constexpr int iconSpacing = 6;

// The turning arc a busy button shows before its caption: as wide as the caption is high.
int busyMarkSize(const QFontMetrics& metrics) {
    // Both sizeFromContents() and drawControl() use this value, so the room reserved matches the
    // mark drawn.
    return qMax(10, metrics.ascent());
}

void paintBusyMark(QPainter* painter, const QRectF& box, const QColor& color) {
    // One turn every 900 ms, read from the clock, so every busy button turns alike however often
    // it is drawn.
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    // Multiplied before dividing, to keep the integer steps fine: 1125 ms leaves 225 after the
    // modulo, and 225 * 360 / 900 is 90 degrees.
    const int angle = int(clock.elapsed() % 900 * 360 / 900);
    const QRectF circle = box.adjusted(1, 1, -1, -1);
    QColor faint = color;
    faint.setAlphaF(0.3f);
    painter->setPen(QPen(faint, 1.5));
    painter->drawEllipse(circle);
    painter->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    painter->drawArc(circle, -angle * 16, 100 * 16);
}

// Both primary styles: accent fill, darker while pressed, raised grey when disabled. The dark
// label meant for the accent would vanish on the raised grey, and a disabled button still says
// what is under way ("Reading pages…"), so it is drawn in the secondary grey there.
BrandButtonStyle::Colors accentColors(bool enabled, bool pressed) {
    const QColor fill = !enabled ? Brand::raised : pressed ? Brand::accentHover : Brand::accent;
    // The default-constructed colour is invalid, which drawControl() takes as no outline.
    return {enabled ? Brand::onAccent : Brand::secondary, fill, QColor()};
}

}  // namespace

BrandButtonStyle::BrandButtonStyle(Metrics metrics) : m_metrics(metrics) {}

void BrandButtonStyle::apply(QAbstractButton* button) const {
    // setStyle() wants a non-const pointer and does not take ownership, so one object can serve
    // many buttons but has to outlive them all.
    button->setStyle(const_cast<BrandButtonStyle*>(this));
    button->setFont(Brand::font(m_metrics.fontSize, m_metrics.weight, m_metrics.tracking));
    button->setCursor(Qt::PointingHandCursor);
    button->setAttribute(Qt::WA_Hover);
    button->setSizePolicy(m_metrics.fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                          QSizePolicy::Fixed);
    // A full-width button carries texts of any length (a launch label from the service): it
    // gives way in a narrow column and its caption ends in an ellipsis instead.
    if (m_metrics.fillsWidth) button->setMinimumWidth(2 * m_metrics.paddingX + 96);
}

QString BrandButtonStyle::shownText(const QString& text) {
    // "&&" stands for one "&" (a caption escapes the mnemonic marker); a single "&" is dropped
    // as the platform does.
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An & with a character after it is skipped and that character is kept as it stands, even
        // another &. "Q&&A" gives "Q&A" and "&Open" gives "Open"; the second branch drops an & at
        // the very end.
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        else if (text[i] == u'&') continue;
        shown += text[i];
    }
    return shown;
}

QString BrandButtonStyle::caption(const QFontMetrics& metrics, const QString& text, int room) {
    const QString shown = shownText(text);
    // The size hint gives exactly the rounded advance; the elider measures the unrounded width
    // and would cut a caption that fits.
    if (metrics.horizontalAdvance(shown) <= room) return shown;
    return metrics.elidedText(shown, Qt::ElideRight, room);
}

void BrandButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    // Push buttons are drawn here from start to finish, so the base style's bevel, label and focus
    // rectangle are not painted for them.
    if (element != CE_PushButton) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto* buttonOption = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!buttonOption) return;
    // A busy button keeps the focus but looks as a disabled one does.
    const bool enabled = (option->state & State_Enabled) && !BrandKeyboard::isBusy(widget);
    // State_On makes a checked button look the same as one held down.
    const bool pressed = option->state & (State_Sunken | State_On);
    const Colors palette = colors(enabled, pressed);

    // Opacity, pen and font belong to the caller's painter, so both ways out below have to call
    // restore().
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Applies to everything drawn until restore(): fill, outline, mark, icon and caption, on top
    // of the disabled colours.
    if (!enabled && m_metrics.dimsWhenDisabled) painter->setOpacity(0.5);
    const QRectF body = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(body, buttonRadius, buttonRadius);
    if (palette.fill.isValid()) painter->fillPath(shape, palette.fill);
    if (palette.stroke.isValid()) {
        painter->setPen(QPen(palette.stroke, 1));
        painter->drawPath(shape);
    }
    painter->setPen(palette.foreground);
    // sizeFromContents() measures with the widget's font, so the caption has to be measured and
    // drawn with it too or it may not fit.
    painter->setFont(widget ? widget->font() : painter->font());
    QRect textRect = option->rect;
    if (BrandKeyboard::isBusy(widget)) {
        // The work shows on the button itself: the arc leads the caption, the pair centred.
        const int mark = busyMarkSize(painter->fontMetrics());
        const int textWidth = painter->fontMetrics().horizontalAdvance(shownText(buttonOption->text));
        // In a button 200 wide, a mark of 12 and a caption of 80 start at (200 - 12 - 6 - 80) / 2
        // = 51, with the caption at 69. A caption of 300 would give a negative start, so the mark
        // stays at the left edge.
        const int left = option->rect.x() + qMax(0, (option->rect.width() - mark - iconSpacing - textWidth) / 2);
        const QRectF markRect(left, option->rect.y() + (option->rect.height() - mark) / 2.0, mark, mark);
        paintBusyMark(painter, markRect, palette.foreground);
        // paintBusyMark() leaves its own thick pen set on the painter.
        painter->setPen(palette.foreground);
        textRect.setLeft(left + mark + iconSpacing);
        // setLeft() moved only the left edge, so the width is set anew. For the caption of 300 in
        // a button 200 wide, the text starts at 18 and gets 199 - 18 = 181 pixels, and caption()
        // shortens it to that.
        textRect.setWidth(qMin(textWidth, option->rect.right() - textRect.left()));
        painter->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                          caption(painter->fontMetrics(), buttonOption->text, textRect.width()));
        painter->restore();
        return;
    }
    // Reached only when the button is not busy: the turning mark takes the icon's place, and
    // sizeFromContents() makes the same choice.
    if (!buttonOption->icon.isNull()) {
        // The icon leads the caption; the pair is centred together.
        const QSize iconSize = buttonOption->iconSize;
        // Includes the gap before the caption, so an icon without text has no gap and is centred
        // alone.
        const int textWidth =
            buttonOption->text.isEmpty()
                ? 0
                : painter->fontMetrics().horizontalAdvance(shownText(buttonOption->text)) + iconSpacing;
        const int left = option->rect.x() + (option->rect.width() - iconSize.width() - textWidth) / 2;
        const QRect iconRect(left, option->rect.y() + (option->rect.height() - iconSize.height()) / 2,
                             iconSize.width(), iconSize.height());
        // Asks for the icon at the screen's pixel density, so it stays sharp on a scaled display.
        const qreal ratio = widget ? widget->devicePixelRatioF() : 1;
        painter->drawPixmap(iconRect, buttonOption->icon.pixmap(iconSize, ratio));
        // QRect::right() is the last pixel inside, hence the 1: an icon 16 wide at 19 has its
        // right at 34, and the text starts at 41.
        textRect.setLeft(iconRect.right() + 1 + iconSpacing);
        textRect.setWidth(textWidth);
    }
    // Without an icon the text rectangle is the whole button, so the padding comes off both sides;
    // with one it is already cut down to the caption.
    const int room = qMax(0, textRect.width() - (buttonOption->icon.isNull() ? 2 * m_metrics.paddingX : 0));
    // Qt::TextShowMnemonic is left out because caption() has already resolved the markers, and an
    // & still in the text is meant to be seen.
    painter->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                      caption(painter->fontMetrics(), buttonOption->text, room));
    painter->restore();
}

QSize BrandButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                         const QSize& contentsSize, const QWidget* widget) const {
    if (type != CT_PushButton) return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    const auto* buttonOption = qstyleoption_cast<const QStyleOptionButton*>(option);
    const QFontMetrics metrics(widget ? widget->font() : QApplication::font());
    const QString text = buttonOption ? shownText(buttonOption->text) : QString();
    // Measured from the caption as drawn; contentsSize is not used for push buttons. A caption of
    // 80 with a padding of 20 asks for 120, and for 138 once a busy mark of 12 and its gap of 6
    // are added. That growth is why BrandKeyboard::setBusy() makes the button measure itself
    // again.
    int width = metrics.horizontalAdvance(text) + 2 * m_metrics.paddingX;
    if (BrandKeyboard::isBusy(widget)) {
        width += busyMarkSize(metrics) + iconSpacing;
    } else if (buttonOption && !buttonOption->icon.isNull()) {
        width += buttonOption->iconSize.width() + (text.isEmpty() ? 0 : iconSpacing);
    }
    // Comes from the font and the padding alone; an icon adds to the width only.
    const int height = metrics.height() + 2 * m_metrics.paddingY;
    return {width, height};
}

int BrandButtonStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const {
    if (hint == SH_Button_FocusPolicy) return Qt::TabFocus;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// Made on first use and never deleted, so it outlives the buttons, which hold no more than a
// pointer to it.
const BrandPrimaryButtonStyle& BrandPrimaryButtonStyle::shared() {
    static auto* style = new BrandPrimaryButtonStyle();  // shared by every primary button of the run
    return *style;
}

BrandPrimaryButtonStyle::BrandPrimaryButtonStyle()
    : BrandButtonStyle({13, QFont::DemiBold, 0, 20, 10, false, true}) {}

BrandButtonStyle::Colors BrandPrimaryButtonStyle::colors(bool enabled, bool pressed) const {
    return accentColors(enabled, pressed);
}

const BrandLargePrimaryButtonStyle& BrandLargePrimaryButtonStyle::shared() {
    static auto* style = new BrandLargePrimaryButtonStyle();
    return *style;
}

BrandLargePrimaryButtonStyle::BrandLargePrimaryButtonStyle()
    : BrandButtonStyle({16, QFont::DemiBold, -0.3, 0, 14, true, true}) {}

BrandButtonStyle::Colors BrandLargePrimaryButtonStyle::colors(bool enabled, bool pressed) const {
    return accentColors(enabled, pressed);
}

const BrandGhostButtonStyle& BrandGhostButtonStyle::shared() {
    static auto* style = new BrandGhostButtonStyle();
    return *style;
}

BrandGhostButtonStyle::BrandGhostButtonStyle()
    : BrandButtonStyle({13, QFont::Medium, 0, 12, 8, false, false}) {}

BrandButtonStyle::Colors BrandGhostButtonStyle::colors(bool, bool pressed) const {
    // The invalid fill leaves the body unpainted, so what lies behind shows through; pressing
    // brightens the caption and changes the outline.
    return {pressed ? Brand::bright : Brand::secondary, QColor(), pressed ? Brand::edge : Brand::hairline};
}

void BrandOutlinedFieldStyle::apply(QLineEdit* field) {
    field->setFont(Brand::font(13));
    field->setFrame(false);
    // Replaces any sheet already set on the field. It names no font, so the one set above stays in
    // force, and name() writes #rrggbb, so the colours go in without their alpha.
    field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; padding: 10px 12px;"
                                        " border: 1px solid %3; border-radius: 6px; }")
                             .arg(Brand::bright.name(), Brand::card.name(), Brand::hairline.name()));
}
