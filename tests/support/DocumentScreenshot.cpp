/*
 * Paints a made-up word processor window with QPainter and returns it together with the essay
 * lines that found room on the page; a separate function scores one text against another.
 * Positions are written for a 1920 by 1080 window and scaled to the requested size, while font
 * sizes, line heights and some gaps stay fixed, so a smaller window shows fewer essay lines. The
 * window is painted first, then one side panel, then the page, whose text is wrapped here line by
 * line so that the returned essay has the same line breaks as the picture. Nothing is kept between
 * calls.
 */
#include "DocumentScreenshot.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace testsupport {

namespace {

// One element is one paragraph, without line breaks of its own: wrap() splits it for the width at
// hand. The text is read with fromLatin1, so a character outside Latin-1 would be painted and
// returned wrongly.
const char* const essayParagraphs[] = {
    "When light passes from air into water it slows down and changes direction. This bending, called "
    "refraction, explains why a straight pencil looks broken where it enters a glass of water. In this "
    "investigation I measured the angle of refraction for six angles of incidence and used the results to "
    "estimate the refractive index of tap water.",
    "A ray box and a semicircular tank were placed on a sheet of polar graph paper. For each angle of "
    "incidence between 10 and 60 degrees, I marked the path of the ray on both sides of the flat surface "
    "and measured the angle of the refracted ray with a protractor. Every reading was repeated three times "
    "and the mean value was recorded in the table.",
    "The graph of sin i against sin r is a straight line through the origin, which supports Snell's law. "
    "Its gradient gives a refractive index of 1.32, close to the accepted value of 1.33. The largest source "
    "of error was the width of the ray, which made it hard to judge the centre of the beam at larger angles.",
    "To improve the method, a laser pointer could replace the ray box, and the tank could be filled with "
    "salt solutions of known concentration. This would show whether the refractive index rises with the "
    "amount of dissolved salt, which is a question that the results of this study cannot yet answer.",
};

// Fills each line greedily: a word joins the line while the whole line, measured with its spaces,
// is at most `width`. A paragraph without words gives an empty list.
QStringList wrap(const QString& paragraph, const QFontMetrics& metrics, int width) {
    QStringList lines;
    QString line;
    for (const QString& word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
        const QString candidate = line.isEmpty() ? word : line + u' ' + word;
        // The check for an empty line lets a word wider than `width` stand alone on its line;
        // without it an empty line would be added before such a word.
        if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
            lines.append(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    // The loop adds a line only when the next word overflows it, so the last one is still pending
    // here.
    if (!line.isEmpty()) lines.append(line);
    return lines;
}

// Sizes are pixels, not points, so the text does not change with the screen's DPI setting. On the
// screenshot's painter they are logical pixels and grow with the scale.
QFont font(const QString& family, int pixelSize, bool bold = false) {
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

}  // namespace

// Reaches only the fully light and fully dark looks, at scale 1 with the short comment; the other
// looks need the overload that takes a DocumentLook.
DocumentScreenshot renderDocumentScreenshot(QSize size, bool dark) {
    DocumentLook look;
    look.theme = dark ? DocumentLook::Theme::dark : DocumentLook::Theme::light;
    return renderDocumentScreenshot(size, look);
}

DocumentScreenshot renderDocumentScreenshot(QSize size, const DocumentLook& look) {
    // `dark` covers the frame and is true for both dark and darkFrame; `darkPage` is true for dark
    // alone. With darkFrame the frame therefore gets light ink while the page keeps dark ink on
    // white.
    const bool dark = look.theme != DocumentLook::Theme::light;
    const bool darkPage = look.theme == DocumentLook::Theme::dark;
    const double sx = size.width() / 1920.0;
    const double sy = size.height() / 1080.0;
    // X and Y turn layout coordinates into logical pixels and drop the fraction: in a window 1280
    // wide, X(520) is 520 * 0.6667 = 346.67, so 346.
    const auto X = [&](double v) { return int(v * sx); };
    const auto Y = [&](double v) { return int(v * sy); };
    const QColor canvas = dark ? QColor(32, 33, 36) : QColor(248, 249, 250);
    const QColor pageColour = darkPage ? QColor(41, 42, 45) : Qt::white;
    const QColor ink = dark ? QColor(232, 234, 237) : QColor(32, 33, 36);
    const QColor pageInk = darkPage ? QColor(232, 234, 237) : QColor(32, 33, 36);
    const QColor quiet = dark ? QColor(154, 160, 166) : QColor(95, 99, 104);

    DocumentScreenshot shot;
    // The image has size times scale device pixels: 1920 by 1080 at scale 2 gives 3840 by 2160.
    // The ratio must be set before the painter is opened, or the drawing would fill only the top
    // left quarter of that image.
    shot.image = QImage(size * look.scale, QImage::Format_RGB32);
    // The painter works in logical pixels.
    shot.image.setDevicePixelRatio(look.scale);
    // A new QImage holds undefined pixels, so the fill is needed wherever nothing else is painted.
    shot.image.fill(canvas);
    QPainter p(&shot.image);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Browser tabs and address bar.
    p.fillRect(0, 0, size.width(), Y(40), QColor(53, 54, 58));
    p.fillRect(X(12), Y(6), X(260), Y(34), dark ? QColor(41, 42, 45) : QColor(222, 225, 230));
    p.setFont(font(QStringLiteral("DejaVu Sans"), 13));
    p.setPen(dark ? ink : QColor(32, 33, 36));
    p.drawText(QRect(X(24), Y(6), X(240), Y(34)), Qt::AlignVCenter,
               QStringLiteral("Refraction lab - Google Docs"));
    p.setPen(QColor(200, 200, 200));
    p.drawText(QRect(X(290), Y(6), X(200), Y(34)), Qt::AlignVCenter, QStringLiteral("New Tab"));
    p.fillRect(0, Y(40), size.width(), Y(40), dark ? QColor(41, 42, 45) : QColor(222, 225, 230));
    p.fillRect(X(120), Y(46), X(1400), Y(28), dark ? QColor(32, 33, 36) : Qt::white);
    p.setPen(quiet);
    p.drawText(QRect(X(136), Y(46), X(1300), Y(28)), Qt::AlignVCenter,
               QStringLiteral("docs.google.com/document/d/1x7Fh2kQ/edit"));

    // Document title, menus and the tool bar.
    p.setPen(ink);
    p.setFont(font(QStringLiteral("DejaVu Sans"), 18));
    p.drawText(QRect(X(64), Y(86), X(600), Y(28)), Qt::AlignVCenter, QStringLiteral("Refraction lab"));
    p.setFont(font(QStringLiteral("DejaVu Sans"), 14));
    p.drawText(QRect(X(64), Y(116), X(900), Y(24)), Qt::AlignVCenter,
               QStringLiteral("File   Edit   View   Insert   Format   Tools   Extensions   Help"));
    p.fillRect(X(1700), Y(92), X(150), Y(40), QColor(194, 231, 255));
    p.setPen(QColor(0, 29, 53));
    p.drawText(QRect(X(1700), Y(92), X(150), Y(40)), Qt::AlignCenter, QStringLiteral("Share"));
    p.fillRect(X(16), Y(146), size.width() - X(32), Y(40), dark ? QColor(41, 42, 45) : QColor(237, 242, 250));
    p.setPen(ink);
    p.drawText(QRect(X(300), Y(146), X(600), Y(40)), Qt::AlignVCenter,
               QStringLiteral("100%      Normal text      Arial      11"));
    // Twelve squares in place of tool icons; at full width their left edges run from 960 to 960 +
    // 11 * 48 = 1488.
    for (int i = 0; i < 12; ++i) p.fillRect(X(960 + i * 48), Y(156), X(20), Y(20), quiet);

    // Outline panel on the left.
    p.setPen(quiet);
    p.setFont(font(QStringLiteral("DejaVu Sans"), 14));
    // Above the essay's first line at every size, so no outline entry shares a line with it.
    p.drawText(QRect(X(40), Y(200), X(300), 20), Qt::AlignVCenter, QStringLiteral("Document tabs"));
    p.drawText(QRect(X(40), Y(200) + 24, X(300), 20), Qt::AlignVCenter, QStringLiteral("Tab 1"));
    p.drawText(QRect(X(60), Y(200) + 48, X(300), 20), Qt::AlignVCenter, QStringLiteral("Introduction"));
    p.drawText(QRect(X(60), Y(200) + 72, X(300), 20), Qt::AlignVCenter, QStringLiteral("Method"));

    if (look.sidebar) {
        // A word processor's property sidebar: short labels row by row beside the page.
        const QRect sidebar(X(1480), Y(200), X(420), size.height() - Y(200));
        p.fillRect(sidebar, dark ? QColor(45, 45, 45) : QColor(239, 239, 239));
        p.setPen(ink);
        p.setFont(font(QStringLiteral("DejaVu Sans"), 14));
        const char* const labels[] = {"Properties",
                                      "Character",
                                      "Liberation Serif",
                                      "12 pt",
                                      "Paragraph",
                                      "Spacing",
                                      "Above 0.00 cm",
                                      "Below 0.25 cm",
                                      "Indent",
                                      "Before text 0 cm",
                                      "Line spacing 1.15",
                                      "Page",
                                      "Format A4",
                                      "Orientation Portrait",
                                      "Margins Normal",
                                      "Styles",
                                      "Default Paragraph Style",
                                      "Heading 1",
                                      "Text Body",
                                      "Gallery",
                                      "Navigator",
                                      "Headings"};
        // Rows are a fixed 34 pixels apart, and labels that would come within 8 pixels of the
        // bottom are left out. At height 1080 the last of them starts at 214 + 21 * 34 = 928, so
        // all fit; at height 720 the rows start at 147 and the first 16 fit.
        int row = sidebar.top() + 14;
        for (const char* label : labels) {
            if (row + 24 > size.height() - 8) break;
            p.drawText(QRect(sidebar.left() + X(20), row, X(380), 24), Qt::AlignVCenter,
                       QString::fromLatin1(label));
            row += 34;
        }
    } else {
        // Comments panel on the right, in colour.
        const QRect comments(X(1480), Y(200), X(400), look.longComments ? size.height() - Y(240) : Y(360));
        p.fillRect(comments, dark ? QColor(60, 64, 43) : QColor(254, 247, 224));
        p.setPen(dark ? ink : QColor(60, 64, 67));
        const QStringList texts =
            look.longComments
                ? QStringList{QStringLiteral("Add the uncertainty of each angle to the table and the graph. "
                                             "Say how you chose the size of the error bars."),
                              QStringLiteral("Your method needs the distance from the lamp and the room "
                                             "lighting, so that another student could repeat it."),
                              QStringLiteral("Good link to Snell's law here, but explain why the line should "
                                             "pass through the origin before you use its gradient.")}
                : QStringList{
                      QStringLiteral("Add the uncertainty of each angle to the table and the graph.")};
        int top = comments.top() + Y(12);
        for (const QString& text : texts) {
            p.setFont(font(QStringLiteral("DejaVu Sans"), 14, true));
            p.drawText(QRect(comments.left() + X(16), top, comments.width() - 2 * X(16), 24),
                       Qt::AlignTop | Qt::AlignLeft, QStringLiteral("Ms Rivera"));
            p.setFont(font(QStringLiteral("DejaVu Sans"), 14));
            const QRect body(comments.left() + X(16), top + 32, comments.width() - 2 * X(16), 400);
            // boundingRect measures with the painter's current font, so the regular font must be
            // set first, and the flags must match those of drawText. The measured bottom places
            // the next comment below however many lines this one wrapped to.
            const QRect used = p.boundingRect(body, Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, text);
            p.drawText(body, Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, text);
            top = used.bottom() + 48;
        }
    }

    // The page.
    const QRect page(X(520), Y(200), X(880), size.height() - Y(200));
    p.fillRect(page, pageColour);
    p.setPen(pageInk);
    p.setFont(font(QStringLiteral("DejaVu Serif"), 24, true));
    // Equal margins on both sides: at full width the text is 880 - 144 = 736 pixels wide.
    const int left = page.left() + X(72);
    const int textWidth = page.width() - X(144);
    int y = page.top() + Y(56);
    p.drawText(QRect(left, y, textWidth, 36), Qt::AlignVCenter, QStringLiteral("Refraction in Water"));
    y += 64;
    const QFont body = font(QStringLiteral("DejaVu Serif"), 17);
    // Neither the metrics nor `textWidth` depends on the scale, so the essay breaks into the same
    // lines at scale 1 and 2. The metrics must come from the font the painter uses, or lines could
    // run past the margin.
    const QFontMetrics metrics(body);
    const int lineHeight = 28;
    p.setFont(body);
    QStringList painted;
    for (const char* paragraph : essayParagraphs) {
        for (const QString& line : wrap(QString::fromLatin1(paragraph), metrics, textWidth)) {
            // This leaves only the current paragraph. Since `y` never shrinks, the first line of
            // each later paragraph fails the same test, so the essay ends at the last line that
            // fits.
            if (y + lineHeight > size.height() - 8) break;
            p.drawText(QRect(left, y, textWidth, lineHeight), Qt::AlignVCenter, line);
            // Added only once drawn, so the result leaves out the text that was cut off. The title
            // and the panels are not part of it either.
            painted.append(line);
            y += lineHeight;
        }
        y += 14;
    }
    shot.essay = painted.join(u'\n');
    return shot;
}

// Levenshtein distance with two rows instead of a full table, counted in UTF-16 units. "rav" for
// "ray" is one substitution, so 1/3. The rate can exceed 1: "abcd" for "a" needs three edits, so
// 3.0.
double characterErrorRate(const QString& recognised, const QString& expected) {
    // Avoids a division by zero: with nothing expected, any recognised text counts as fully wrong.
    if (expected.isEmpty()) return recognised.isEmpty() ? 0.0 : 1.0;
    std::vector<int> previous(size_t(recognised.size()) + 1);
    std::vector<int> current(previous.size());
    // Row zero compares with an empty expected text: reaching the first j recognised characters
    // takes j insertions.
    for (size_t j = 0; j < previous.size(); ++j) previous[j] = int(j);
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= recognised.size(); ++j) {
            const int substitution = previous[size_t(j - 1)] + (expected[i - 1] == recognised[j - 1] ? 0 : 1);
            // The cheapest of dropping an expected character, inserting a recognised one, and
            // matching or replacing.
            current[size_t(j)] =
                std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, substitution});
        }
        // The finished row becomes `previous`, which is why the result is read from there after
        // the loop. The old values left in `current` are overwritten in the next round.
        std::swap(previous, current);
    }
    return double(previous.back()) / double(expected.size());
}

}  // namespace testsupport
