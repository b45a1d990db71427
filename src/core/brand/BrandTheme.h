#pragma once

#include <QColor>
#include <QFont>
#include <QProxyStyle>

class QAbstractButton;
class QLineEdit;
class QWidget;

// The one dark palette of every native view: a black ground, grey text steps and a lime accent.
namespace Brand {

inline const QColor ground{0, 0, 0};
inline const QColor card{0, 0, 0};
inline const QColor skeleton{27, 31, 32};
inline const QColor active{32, 37, 37};
inline const QColor raised{40, 45, 46};
inline const QColor hairline{39, 44, 45};
inline const QColor edge{58, 64, 66};
inline const QColor bright{241, 244, 243};
inline const QColor body{201, 208, 209};
inline const QColor secondary{169, 177, 179};
inline const QColor muted{139, 147, 149};
inline const QColor faint{106, 113, 115};
inline const QColor accent{180, 255, 57};
inline const QColor accentHover{155, 232, 31};
inline const QColor accentTeal{204, 255, 51};
inline const QColor accentBright{212, 255, 92};
inline const QColor onAccent{12, 20, 0};
inline const QColor success{95, 208, 122};
inline const QColor warning{224, 177, 58};
inline const QColor danger{240, 104, 92};
inline const QColor info{95, 176, 224};

// The UI font family, chosen once for the whole app.
[[nodiscard]] QString fontFamily();
// Type sizes are written for a 13 px body. They render scaled to the desktop's default size
// (never smaller than written: Qt's own fallback without desktop settings is a 9-point font),
// and never under 11 px, so a caption stays legible at 1:1; a larger size never renders smaller.
inline constexpr int designBodyPixelSize = 13;
inline constexpr int smallestPixelSize = 11;
[[nodiscard]] int scaledPixelSize(int designSize, int desktopBody);
// The desktop's default body size in pixels.
[[nodiscard]] int desktopBodyPixelSize();
// `designSize` scaled for this desktop.
[[nodiscard]] int pixelSize(int designSize);
// A UI font of `pixelSize` design pixels (scaled as above); `tracking` is the letter spacing in pixels.
[[nodiscard]] QFont font(int designSize, QFont::Weight weight = QFont::Normal, qreal tracking = 0);
[[nodiscard]] QFont monospacedFont(int designSize, QFont::Weight weight = QFont::Normal, qreal tracking = 0);
// A button caption that shows `text` as it is: a "&" from the service stays a "&" and makes
// no keyboard shortcut.
[[nodiscard]] QString literalCaption(const QString& text);
// A colour with the given opacity.
[[nodiscard]] QColor withAlpha(const QColor& color, qreal opacity);
// Paints the widget's own background in `color` (the ground of windows and pages).
void fillBackground(QWidget* widget, const QColor& color);

// Font, dark palette and icon theme for the whole application; call once after creating it.
void install();

}  // namespace Brand

// The painted buttons. Each style is one shared object; `apply` puts it on a button with the
// font and sizing it needs.
class BrandButtonStyle : public QProxyStyle {
public:
    struct Colors {
        QColor foreground;
        QColor fill;    // invalid: no fill
        QColor stroke;  // invalid: no border
    };

    void apply(QAbstractButton* button) const;
    // The caption as drawn: "&&" is one "&", and no letter is a mnemonic.
    [[nodiscard]] static QString shownText(const QString& text);
    // The shown caption in `room` pixels: whole when its advance fits, else cut with "…".
    [[nodiscard]] static QString caption(const QFontMetrics& metrics, const QString& text, int room);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget) const override;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;

protected:
    struct Metrics {
        int fontSize;
        QFont::Weight weight;
        qreal tracking;
        int paddingX;
        int paddingY;
        bool fillsWidth;
        bool dimsWhenDisabled;
    };
    explicit BrandButtonStyle(Metrics metrics);
    [[nodiscard]] virtual Colors colors(bool enabled, bool pressed) const = 0;

private:
    Metrics m_metrics;
};

class BrandPrimaryButtonStyle final : public BrandButtonStyle {
public:
    static const BrandPrimaryButtonStyle& shared();

protected:
    [[nodiscard]] Colors colors(bool enabled, bool pressed) const override;

private:
    BrandPrimaryButtonStyle();
};

class BrandLargePrimaryButtonStyle final : public BrandButtonStyle {
public:
    static const BrandLargePrimaryButtonStyle& shared();

protected:
    [[nodiscard]] Colors colors(bool enabled, bool pressed) const override;

private:
    BrandLargePrimaryButtonStyle();
};

class BrandGhostButtonStyle final : public BrandButtonStyle {
public:
    static const BrandGhostButtonStyle& shared();

protected:
    [[nodiscard]] Colors colors(bool enabled, bool pressed) const override;

private:
    BrandGhostButtonStyle();
};

// The outlined text field of the pages.
class BrandOutlinedFieldStyle {
public:
    static void apply(QLineEdit* field);
};
