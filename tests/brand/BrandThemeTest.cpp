/*
 * Checks the brand's buttons, chat field, palette and type scale by building real widgets and
 * measuring them. The colour tests put a styled control on a black stage, grab the stage into an
 * image and compare single pixels with colours computed from the Brand constants, so how a style
 * paints is free as long as the result matches. The metrics tests compare size hints and captions
 * with font metrics instead. A style has to be applied before anything is measured, because it
 * sets the font those widths and heights derive from.
 */
#include "CaseName.h"
#include "brand/BrandGlassChatField.h"
#include "brand/BrandTheme.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// A black stage, like the windows the controls sit in, so translucency shows as darkening.
class Stage : public QWidget {
public:
    // The zero margins let a lone control fill the stage to its edges; the test that expects a
    // button exactly as wide as its 240 px column depends on that. The layout belongs to the stage
    // through its parent.
    Stage() {
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
        setAutoFillBackground(true);
        new QVBoxLayout(this);
        layout()->setContentsMargins(0, 0, 0, 0);
    }
};

// Compares channel by channel, not by overall distance. The default tolerance of 3 absorbs the
// rounding of blended colours; callers widen it where antialiasing softens a pixel.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Computes what painting a colour at the given opacity leaves on an opaque background. On black it
// simply scales the channels: a channel of 200 at 0.5 becomes about 100. Calls nest for layers,
// the inner call being the lower one.
QColor over(const QColor& top, qreal opacity, const QColor& bottom = Qt::black) {
    return QColor::fromRgbF(static_cast<float>(top.redF() * opacity + bottom.redF() * (1 - opacity)),
                            static_cast<float>(top.greenF() * opacity + bottom.greenF() * (1 - opacity)),
                            static_cast<float>(top.blueF() * opacity + bottom.blueF() * (1 - opacity)));
}

// The most luminous pixel of a region: where a label's strokes reach their full colour.
QColor brightest(const QImage& image, const QRect& region) {
    // QRect's right() and bottom() are the last pixels inside, hence the inclusive loops.
    // Luminance here is the HSL lightness, and an empty region gives black.
    QColor best = Qt::black;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.lightness() > best.lightness()) best = c;
        }
    }
    return best;
}

// disabledPressed sets both flags at once, to settle which of them wins: the table expects the
// fill of a plain disabled button.
enum class State { normal, pressed, disabled, disabledPressed };

// One row of the button table. The style is a function pointer called in the test body, so filling
// the table does not itself ask for the shared style objects. A default-constructed QColor is
// invalid, which is how {} in the rows skips a check.
struct ButtonCase {
    const char* name;
    const BrandButtonStyle& (*style)();
    State state;
    QColor expectedFill;   // sampled inside the body, away from the label
    QColor expectedEdge;   // sampled on the 1-px border; invalid: not checked
    QColor expectedLabel;  // brightest label pixel; invalid: not checked
};

// These small functions return the different shared styles as their common base, so one pointer
// type fits them all in the table and in the icon test.
const BrandButtonStyle& primary() {
    return BrandPrimaryButtonStyle::shared();
}
const BrandButtonStyle& large() {
    return BrandLargePrimaryButtonStyle::shared();
}
const BrandButtonStyle& ghost() {
    return BrandGhostButtonStyle::shared();
}

class BrandButtons : public ::testing::TestWithParam<ButtonCase> {};

// Sets up one button per row, renders it once and probes that single image up to three times:
// fill, border and label.
TEST_P(BrandButtons, PaintTheirStateInTheBrandColours) {
    const ButtonCase& c = GetParam();
    Stage stage;
    auto* button = new QPushButton(QStringLiteral("Continue"), &stage);
    c.style().apply(button);
    stage.layout()->addWidget(button);
    button->setEnabled(c.state != State::disabled && c.state != State::disabledPressed);
    // setDown works on a disabled button too, where a simulated mouse press would not arrive, so
    // the combined state can be reached.
    button->setDown(c.state == State::pressed || c.state == State::disabledPressed);
    stage.resize(stage.sizeHint());
    // Grabbing a widget that was never shown lays it out first. The geometry is therefore read
    // after the grab, when it matches what was painted.
    const QImage image = stage.grab().toImage();
    const QRect body = button->geometry();
    // Six pixels in from the left clears the border and still lies outside the label region below,
    // which starts at eight.
    const QColor fill = image.pixelColor(body.left() + 6, body.center().y());
    EXPECT_TRUE(near(fill, c.expectedFill))
        << fill.name().toStdString() << " vs " << c.expectedFill.name().toStdString();
    if (c.expectedEdge.isValid()) {
        // The middle of the top row avoids the corners, where rounding would mix in the
        // background. The tolerance of 12 allows for a softened 1-px line.
        const QColor edge = image.pixelColor(body.center().x(), body.top());
        EXPECT_TRUE(near(edge, c.expectedEdge, 12)) << edge.name().toStdString();
    }
    if (c.expectedLabel.isValid()) {
        // The inset keeps the border out of the search, so a bright edge cannot pass for the
        // label. Thin strokes may not quite reach their full colour, hence the tolerance of 10.
        const QColor label = brightest(image, body.adjusted(8, 4, -8, -4));
        EXPECT_TRUE(near(label, c.expectedLabel, 10)) << label.name().toStdString();
    }
}

// Each row gives name, style, state, fill, edge and label. The disabled label is blended twice:
// the raised grey at half opacity on black, then the secondary colour at half opacity on that, so
// a channel ends as half of secondary plus a quarter of raised.
INSTANTIATE_TEST_SUITE_P(
    States, BrandButtons,
    ::testing::Values(
        ButtonCase{"primaryNormal", primary, State::normal, Brand::accent, {}, {}},
        ButtonCase{"primaryPressed", primary, State::pressed, Brand::accentHover, {}, {}},
        // a disabled button's label stays readable on the raised grey
        ButtonCase{"primaryDisabled",
                   primary,
                   State::disabled,
                   over(Brand::raised, 0.5),
                   {},
                   over(Brand::secondary, 0.5, over(Brand::raised, 0.5))},
        ButtonCase{
            "primaryDisabledPressed", primary, State::disabledPressed, over(Brand::raised, 0.5), {}, {}},
        ButtonCase{"largeNormal", large, State::normal, Brand::accent, {}, {}},
        ButtonCase{"largeDisabled",
                   large,
                   State::disabled,
                   over(Brand::raised, 0.5),
                   {},
                   over(Brand::secondary, 0.5, over(Brand::raised, 0.5))},
        ButtonCase{"ghostNormal", ghost, State::normal, Qt::black, Brand::hairline, Brand::secondary},
        ButtonCase{"ghostPressed", ghost, State::pressed, Qt::black, Brand::edge, Brand::bright},
        // the ghost style does not dim when disabled
        ButtonCase{"ghostDisabled", ghost, State::disabled, Qt::black, Brand::hairline, Brand::secondary}),
    testsupport::CaseName());

// The 40 and 20 are the total padding across and down, added to the text's advance and the font's
// line height. The metrics come from the button's font after apply, so they follow the size the
// style chose.
TEST(BrandButtonMetrics, PaddingAndWidth) {
    Stage stage;
    auto* small = new QPushButton(QStringLiteral("Go"), &stage);
    BrandPrimaryButtonStyle::shared().apply(small);
    const QFontMetrics metrics(small->font());
    EXPECT_EQ(small->sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("Go")) + 40);
    EXPECT_EQ(small->sizeHint().height(), metrics.height() + 20);
    EXPECT_EQ(small->font().pixelSize(), 13);
    EXPECT_EQ(small->font().weight(), QFont::DemiBold);

    // A large primary button in a narrow column takes the column's whole width.
    Stage column;
    auto* wide = new QPushButton(QStringLiteral("Start"), &column);
    BrandLargePrimaryButtonStyle::shared().apply(wide);
    column.layout()->addWidget(wide);
    column.resize(240, 120);
    column.show();
    // The layout hands out widths when the shown window handles its events; without this the
    // button could still have its initial size.
    QCoreApplication::processEvents();
    EXPECT_EQ(wide->width(), 240);
    EXPECT_EQ(wide->font().pixelSize(), 16);
    // Letter spacing is fractional and may be rounded when stored, so it is compared with a
    // tolerance.
    EXPECT_NEAR(wide->font().letterSpacing(), -0.3, 0.01);
}

// A button given its size hint shows its whole caption; only a narrower one cuts it.
TEST(BrandButtonMetrics, ACaptionThatFitsItsSizeHintIsNeverCut) {
    Stage stage;
    for (const BrandButtonStyle* style :
         std::initializer_list<const BrandButtonStyle*>{&BrandPrimaryButtonStyle::shared(),
                                                        &BrandGhostButtonStyle::shared()}) {
        // In button text a doubled ampersand stands for one literal ampersand. The room is
        // therefore measured on the shown text, while caption() gets the raw one and must do the
        // conversion itself.
        for (const QString& text : {QStringLiteral("Add reminder"), QStringLiteral("Refresh"),
                                    QStringLiteral("Open Q&&A notes"), QStringLiteral("Start recording"),
                                    QStringLiteral("Generate new code"), QStringLiteral("Disconnect")}) {
            auto* button = new QPushButton(text, &stage);
            style->apply(button);
            const QFontMetrics metrics(button->font());
            const QString shown = BrandButtonStyle::shownText(text);
            const int room = metrics.horizontalAdvance(shown);
            // Exactly the text's own advance has to be enough. An off-by-one in that comparison
            // would put an ellipsis on buttons that have their full size hint.
            EXPECT_EQ(BrandButtonStyle::caption(metrics, text, room), shown) << text.toStdString();
            // Half the room cannot hold the caption, so the result must end in U+2026, the
            // one-character ellipsis.
            EXPECT_TRUE(BrandButtonStyle::caption(metrics, text, room / 2).endsWith(QChar(0x2026)))
                << text.toStdString();
        }
    }
}

// The plain twin serves as the ruler for the size hint and stays out of the layout. The button
// with the icon may be wider by just the icon's 12 px and a gap of 6.
TEST(BrandButtonIcons, EveryStyleDrawsTheIconBesideTheLabelAndMakesRoomForIt) {
    for (const BrandButtonStyle* style : {&primary(), &large(), &ghost()}) {
        Stage stage;
        QPixmap red(12, 12);
        red.fill(QColor(255, 0, 0));
        auto* plain = new QPushButton(QStringLiteral("Back to Orvanta"), &stage);
        auto* withIcon = new QPushButton(QIcon(red), QStringLiteral("Back to Orvanta"), &stage);
        style->apply(plain);
        style->apply(withIcon);
        withIcon->setIconSize(QSize(12, 12));
        EXPECT_EQ(withIcon->sizeHint().width(), plain->sizeHint().width() + 12 + 6);
        stage.layout()->addWidget(withIcon);
        stage.resize(stage.sizeHint());
        const QImage image = stage.grab().toImage();
        const QRect body = withIcon->geometry();
        int redPixels = 0;
        // Starting at the right edge makes a missing icon fail the position check as well as the
        // count.
        int firstRed = body.right();
        for (int y = body.top(); y <= body.bottom(); ++y) {
            for (int x = body.left(); x <= body.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The accent fill has a red of 180 and a green of 255, so it fails this test and
                // is not counted as icon. The count of 100 out of 144 leaves room for softened
                // pixels.
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                    ++redPixels;
                    firstRed = std::min(firstRed, x);
                }
            }
        }
        EXPECT_GE(redPixels, 100);  // the 12 × 12 icon, whole
        // Left of the label: the icon starts in the left part of the button.
        EXPECT_LT(firstRed - body.left(), body.width() / 3);
    }
}

// Follows one field through blank text and real text. The count of submissions accumulates, so
// each expected value includes the ones before.
TEST(BrandGlassChatField, SendsOnlyWithTextButReturnAlwaysSubmits) {
    Stage stage;
    auto* field = new BrandGlassChatField(QStringLiteral("Ask a follow-up"), &stage);
    stage.layout()->addWidget(field);
    stage.resize(320, 60);
    stage.show();
    QSignalSpy submitted(field, &BrandGlassChatField::submitted);

    field->setText(QStringLiteral("   "));
    EXPECT_FALSE(field->sendButton()->isEnabled());
    // A disabled button ignores the click, so the count has to stay at zero; the Return key below
    // takes a separate path that does not depend on the button.
    QTest::mouseClick(field->sendButton(), Qt::LeftButton);
    EXPECT_EQ(submitted.count(), 0);
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submitted.count(), 1);  // the owner decides what an empty question means
    EXPECT_EQ(field->text(), QStringLiteral("   "));
    // Must be taken before the text changes: it is the dark half of the comparison at the end.
    const QImage dim = stage.grab().toImage();

    field->setText(QStringLiteral("Why is this vague?"));
    EXPECT_TRUE(field->sendButton()->isEnabled());
    QTest::mouseClick(field->sendButton(), Qt::LeftButton);
    EXPECT_EQ(submitted.count(), 2);
    EXPECT_EQ(field->text(), QStringLiteral("Why is this vague?"));  // never cleared by the field
    const QImage lit = stage.grab().toImage();

    // The send circle, left of its arrow: 0.35 of the accent when empty, 0.95 with text.
    const QPoint probe = field->sendButton()->mapTo(&stage, QPoint(5, 14));
    // Over plain black the accent's green of 255 gives about 89 at 0.35 and 242 at 0.95, a
    // difference of 153. The limits of 80 and 220 leave some slack around those values.
    EXPECT_GT(lit.pixelColor(probe).green(), dim.pixelColor(probe).green() + 80);
    EXPECT_GT(lit.pixelColor(probe).green(), 220);
}

// The button tests compare with the Brand constants themselves and would follow a changed colour
// without failing. The literal values here pin the palette down.
TEST(BrandPalette, HasTheBrandValues) {
    EXPECT_EQ(Brand::accent, QColor(180, 255, 57));
    EXPECT_EQ(Brand::onAccent, QColor(12, 20, 0));
    EXPECT_EQ(Brand::ground, QColor(0, 0, 0));
    EXPECT_EQ(Brand::hairline, QColor(39, 44, 45));
    QLineEdit field;
    BrandOutlinedFieldStyle::apply(&field);
    EXPECT_EQ(field.font().pixelSize(), 13);
}

// With a desktop body of 16 against the design's 13, sizes grow by 16/13: 10 becomes 12.3 and
// renders as 12, and 32 becomes 39.4 and renders as 39. A size of 8 on a 12 px desktop is not
// shrunk but lifted to the floor of 11.
TEST(BrandType, ScalesWithTheDesktopKeepsOrderAndNeverRendersUnderElevenPixels) {
    const struct {
        int desktop;
        int design;
        int rendered;
    } rows[] = {
        {12, 8, 11}, {12, 9, 11}, {12, 13, 13}, {12, 32, 32},  // a small desktop keeps the design
        {13, 10, 11}, {13, 11, 11}, {13, 12, 12}, {13, 19, 19},
        {16, 9, 11},  {16, 10, 12}, {16, 13, 16}, {16, 32, 39},  // a large one scales every size
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Brand::scaledPixelSize(row.design, row.desktop), row.rendered)
            << row.design << " on a " << row.desktop << " px desktop";
    }
    // Sweeps sizes between the fixed rows. Rounding and the floor may make neighbouring sizes
    // equal, but a larger design size must not render smaller than the one before it.
    for (const int desktop : {9, 12, 13, 15, 16, 20, 24}) {
        int previous = 0;
        for (int design = 6; design <= 40; ++design) {
            const int rendered = Brand::scaledPixelSize(design, desktop);
            EXPECT_GE(rendered, Brand::smallestPixelSize);
            EXPECT_GE(rendered, previous) << design << " on " << desktop;
            previous = rendered;
        }
        // The body is the desktop's size, or the design's where the desktop asks for less.
        EXPECT_EQ(Brand::scaledPixelSize(Brand::designBodyPixelSize, desktop), qMax(desktop, 13));
    }
    // The fonts every page draws with go through that scale.
    EXPECT_EQ(Brand::font(8).pixelSize(), Brand::pixelSize(8));
    EXPECT_GE(Brand::monospacedFont(8).pixelSize(), Brand::smallestPixelSize);
    // The machine's own desktop size decides this value, so it is computed and not written as a
    // number.
    EXPECT_EQ(Brand::font(13).pixelSize(), Brand::scaledPixelSize(13, Brand::desktopBodyPixelSize()));
}

}  // namespace
