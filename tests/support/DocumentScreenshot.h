#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace testsupport {

// A screenshot of an online word processor, painted: browser tabs and address bar, menu and
// tool bars, an outline panel on the left, a coloured comments panel on the right, and a page
// with an essay in the middle.
struct DocumentScreenshot {
    QImage image;
    QString essay;  // the essay's lines exactly as painted, joined by "\n"
};

// How the window looks around the page.
struct DocumentLook {
    enum class Theme {
        light,      // light window, white page
        dark,       // dark window, dark page with light text
        darkFrame,  // dark window around a white page (a dark desktop theme)
    };
    Theme theme = Theme::light;
    // The comments panel holds three long comments running down beside the essay.
    bool longComments = false;
    // A word processor's property sidebar (short labels, row by row) instead of the comments.
    bool sidebar = false;
    // Device pixels per logical pixel (2: a high-density screen).
    int scale = 1;
};

[[nodiscard]] DocumentScreenshot renderDocumentScreenshot(QSize size, const DocumentLook& look);
[[nodiscard]] DocumentScreenshot renderDocumentScreenshot(QSize size = QSize(1920, 1080), bool dark = false);

// Edit distance over characters divided by the length of `expected`.
[[nodiscard]] double characterErrorRate(const QString& recognised, const QString& expected);

}  // namespace testsupport
