/*
 * Checks that a card button draws its face label in the same colour enabled or disabled, by
 * grabbing the button in both states and reading the text colour from the pixels.
 */
#include "study/StudyWidgets.h"

#include "brand/BrandTheme.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>

namespace {

// The colour of the brightest pixel, which is the text's on the dark card.
QColor textColour(const QImage& image) {
    QColor best(Qt::black);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Compares green alone; on a tie the first pixel stays, and blended glyph edges lose
            // to the solid strokes.
            if (c.green() > best.green()) best = c;
        }
    }
    return best;
}

TEST(CardButton, FaceKeepsItsColoursEnabledOrNot) {
    auto* face = new QHBoxLayout;
    face->addWidget(
        studyui::label(QStringLiteral("XXXX"), Brand::font(30, QFont::Bold), Brand::success, false));
    studyui::CardButton button({Brand::card, Brand::hairline, 6}, face);
    button.resize(200, 60);
    const QColor enabled = textColour(button.grab().toImage());
    button.setEnabled(false);
    const QColor disabled = textColour(button.grab().toImage());
    EXPECT_EQ(enabled, Brand::success);
    EXPECT_EQ(disabled, Brand::success);
}

}  // namespace
