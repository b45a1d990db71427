// The real recogniser: Tesseract on painted pages, and the bands it reads in parallel.
#include "overlay/DocumentBody.h"
#include "overlay/OCR.h"
#include "platform/Services.h"
#include "platform/TextBands.h"
#include "platform/TextRecognizer.h"

#include "DocumentScreenshot.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <sched.h>

#include <thread>

namespace {

QImage gray(QSize size, int value) {
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(qRgb(value, value, value));
    return image;
}

void darkRows(QImage& image, int from, int to, int x0 = 10, int x1 = -1) {
    if (x1 < 0) x1 = image.width() - 10;
    for (int y = from; y < to; ++y) {
        uchar* line = image.scanLine(y);
        // Glyph-like strokes: dark every third pixel.
        for (int x = x0; x < x1; x += 3) line[x] = 0;
    }
}

// Every row is in exactly one band, bands are in order, and no cut falls inside [from, to).
void expectCover(const std::vector<platform::TextBand>& bands, int height) {
    ASSERT_FALSE(bands.empty());
    EXPECT_EQ(bands.front().top, 0);
    for (size_t i = 1; i < bands.size(); ++i) EXPECT_EQ(bands[i].top, bands[i - 1].top + bands[i - 1].height);
    EXPECT_EQ(bands.back().top + bands.back().height, height);
}

bool cutsThrough(const std::vector<platform::TextBand>& bands, int from, int to) {
    for (const platform::TextBand& band : bands) {
        if (band.top > from && band.top < to) return true;
    }
    return false;
}

struct Written {
    QPoint baseline;
    QString text;
};

// Black DejaVu Sans on a white page.
QImage pageWith(QSize size, int pixelSize, std::initializer_list<Written> texts) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(Qt::black);
    for (const Written& written : texts) p.drawText(written.baseline, written.text);
    return image;
}

TEST(TextBands, CutOnlyBetweenLinesWithAboutTheSameTextEach) {
    QImage page = gray(QSize(600, 400), 255);
    std::vector<std::pair<int, int>> lines;
    for (int top = 20; top + 16 < 390; top += 22) {  // 16-row lines, 6 blank rows between
        darkRows(page, top, top + 16);
        lines.emplace_back(top, top + 16);
    }
    const auto bands = platform::splitIntoTextBands(page, 4);
    expectCover(bands, page.height());
    EXPECT_EQ(bands.size(), 4u);
    for (const auto& [from, to] : lines) EXPECT_FALSE(cutsThrough(bands, from, to)) << from;
    for (const platform::TextBand& band : bands) {
        EXPECT_GE(band.height, 60);
        EXPECT_LE(band.height, 140);
    }
}

TEST(TextBands, APanelBorderRunningDownThePageDoesNotHideTheGaps) {
    QImage page = gray(QSize(600, 400), 255);
    for (int y = 0; y < page.height(); ++y) page.scanLine(y)[150] = 0;
    for (int top = 20; top + 16 < 390; top += 22) darkRows(page, top, top + 16, 200);
    const auto bands = platform::splitIntoTextBands(page, 4);
    expectCover(bands, page.height());
    EXPECT_EQ(bands.size(), 4u);
}

TEST(TextBands, EachBandIsNarrowedToItsTextAndEmptyBandsAreMarked) {
    QImage page = gray(QSize(800, 300), 255);
    darkRows(page, 20, 36, 100, 300);
    darkRows(page, 200, 216, 500, 700);
    const auto bands = platform::splitIntoTextBands(page, 2);
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0].left, 100 - 1 - 16);
    EXPECT_NEAR(bands[0].left + bands[0].width, 300 + 16, 3);
    EXPECT_EQ(bands[1].left, 500 - 1 - 16);
    EXPECT_NEAR(bands[1].left + bands[1].width, 700 + 16, 3);
    // As much ink, as much weight: the recogniser starts the heaviest blocks first.
    EXPECT_GT(bands[0].weight, 0);
    EXPECT_EQ(bands[0].weight, bands[1].weight);

    const auto blank = platform::splitIntoTextBands(gray(QSize(300, 200), 255), 8);
    ASSERT_EQ(blank.size(), 1u);
    EXPECT_EQ(blank[0].width, 0);
    EXPECT_EQ(blank[0].weight, 0);
}

TEST(TextBands, NoBlankRowMeansOneBand) {
    QImage noise = gray(QSize(300, 200), 255);
    darkRows(noise, 0, 200);
    const auto bands = platform::splitIntoTextBands(noise, 8);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].height, 200);
    EXPECT_EQ(platform::splitIntoTextBands(gray(QSize(300, 200), 255), 8).size(), 1u);
}

TEST(TextBands, ColourBecomesGrayAsItLooks) {
    QImage dark(100, 50, QImage::Format_RGB32);
    dark.fill(qRgb(30, 30, 30));
    const QImage readable = platform::grayForRecognition(dark);
    EXPECT_EQ(readable.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(qGray(readable.pixel(5, 5)), 30);  // inverted later, region by region
}

// A band of 40 rows, given column by column as (width, background), with a dark or light
// stroke every fourth pixel of each block, as glyphs would be.
QImage bandOf(std::initializer_list<std::pair<int, int>> blocks) {
    int width = 0;
    for (const auto& [w, background] : blocks) width += w;
    QImage band(width, 40, QImage::Format_Grayscale8);
    int x0 = 0;
    for (const auto& [w, background] : blocks) {
        for (int y = 0; y < band.height(); ++y) {
            uchar* line = band.scanLine(y);
            for (int x = x0; x < x0 + w; ++x) {
                const bool stroke = y > 10 && y < 30 && x % 4 == 0;
                line[x] = uchar(stroke ? 255 - background : background);
            }
        }
        x0 += w;
    }
    return band;
}

int grayAt(const QImage& band, int x) {
    return band.constScanLine(5)[x];  // a background row
}

TEST(TextBands, DarkBackgroundsAreInvertedBlockByBlock) {
    // A dark page: all of it.
    QImage darkPage = bandOf({{300, 30}});
    platform::invertDarkBackgrounds(darkPage);
    EXPECT_EQ(grayAt(darkPage, 150), 225);
    EXPECT_EQ(darkPage.constScanLine(20)[148], 30);  // light text turned dark

    // A white page in a dark frame: only the frame.
    QImage framed = bandOf({{100, 40}, {400, 255}, {100, 40}});
    platform::invertDarkBackgrounds(framed);
    EXPECT_EQ(grayAt(framed, 50), 215);
    EXPECT_EQ(grayAt(framed, 300), 255);
    EXPECT_EQ(framed.constScanLine(20)[300], 0);  // the page's dark text stays dark
    EXPECT_EQ(grayAt(framed, 550), 215);

    // A light panel with light text on a dark strip beside it.
    QImage panel = bandOf({{200, 250}, {200, 20}});
    platform::invertDarkBackgrounds(panel);
    EXPECT_EQ(grayAt(panel, 100), 250);
    EXPECT_EQ(grayAt(panel, 300), 235);

    // A thick dark stroke of a few columns on white is text, not a dark block.
    QImage stroke(200, 40, QImage::Format_Grayscale8);
    stroke.fill(255);
    for (int y = 2; y < 38; ++y)
        for (int x = 100; x < 106; ++x) stroke.scanLine(y)[x] = 0;
    platform::invertDarkBackgrounds(stroke);
    EXPECT_EQ(stroke.constScanLine(20)[102], 0);
    EXPECT_EQ(stroke.constScanLine(20)[50], 255);
}

TEST(TextBands, OnlyRetinaCapturesAreHalved) {
    QImage plain(400, 300, QImage::Format_RGB32);
    plain.fill(Qt::white);
    EXPECT_EQ(platform::grayForRecognition(plain).size(), QSize(400, 300));
    QImage retina = plain;
    retina.setDevicePixelRatio(2.0);
    EXPECT_EQ(platform::grayForRecognition(retina).size(), QSize(200, 150));
}

class Tesseract : public ::testing::Test {
protected:
    static platform::TextRecognizer& recognizer() { return platform::Services::instance().textRecognizer(); }
};

TEST_F(Tesseract, ReadsAScreenshotOfAnEssayNearlyWithoutError) {
    const testsupport::DocumentScreenshot shot = testsupport::renderDocumentScreenshot();
    ASSERT_EQ(shot.image.size(), QSize(1920, 1080));
    const QString text = testsupport::await(OCR::recognizeText(shot.image), 120000);
    const QString prose = DocumentBody::clean(text);
    const double cer = testsupport::characterErrorRate(prose, shot.essay);
    std::printf("character error rate of the extracted prose: %.3f%%\n", cer * 100);
    // Measured 0.16% here (a missed blank in "A ray" and "r is").
    EXPECT_LE(cer, 0.005) << prose.toStdString();
    // The window's interface is read too, but is not prose.
    EXPECT_TRUE(text.contains("Share"));
    EXPECT_FALSE(prose.contains("Share"));
}

TEST_F(Tesseract, ReadsLightTextOnADarkPage) {
    const testsupport::DocumentScreenshot shot =
        testsupport::renderDocumentScreenshot(QSize(1920, 1080), true);
    const QString prose = DocumentBody::clean(testsupport::await(OCR::recognizeText(shot.image), 120000));
    EXPECT_LE(testsupport::characterErrorRate(prose, shot.essay), 0.01) << prose.toStdString();
}

struct LookCase {
    const char* name;
    testsupport::DocumentLook look;
    QSize size;
    double maximumErrorRate;
};

void PrintTo(const LookCase& c, std::ostream* os) {
    *os << c.name;
}

// What the overlay's check reads of a window (its crop aside): the essay whole, whatever
// the theme and whatever stands beside it.
class WindowLooks : public ::testing::TestWithParam<LookCase> {};

TEST_P(WindowLooks, TheEssayIsReadWhole) {
    const LookCase& c = GetParam();
    const testsupport::DocumentScreenshot shot = testsupport::renderDocumentScreenshot(c.size, c.look);
    const QString text = testsupport::await(OCR::recognizeTextByColumn(shot.image), 120000);
    const QString prose = DocumentBody::clean(text);
    const double cer = testsupport::characterErrorRate(prose, shot.essay);
    std::printf("%s: character error rate %.3f%%\n", c.name, cer * 100);
    EXPECT_LE(cer, c.maximumErrorRate) << text.toStdString();
    EXPECT_FALSE(prose.contains("Ms Rivera"));
    EXPECT_FALSE(prose.contains("Line spacing"));
}

using Theme = testsupport::DocumentLook::Theme;

// Bounds a little above what was measured here (in parentheses).
INSTANTIATE_TEST_SUITE_P(
    Rendered, WindowLooks,
    ::testing::Values(LookCase{"light", {}, QSize(1920, 1080), 0.005},
                      LookCase{"lightTextOnADarkPage", {Theme::dark}, QSize(1920, 1080), 0.01},
                      LookCase{"whitePageInADarkFrame", {Theme::darkFrame}, QSize(1920, 1080), 0.005},
                      LookCase{"commentsPanelBesideTheEssay", {Theme::light, true}, QSize(1920, 1080), 0.005},
                      LookCase{"darkCommentsPanel", {Theme::darkFrame, true}, QSize(1920, 1080), 0.005},
                      LookCase{"sidebar", {Theme::light, false, true}, QSize(1920, 1080), 0.005},
                      LookCase{"twiceTheDensity", {Theme::light, true, false, 2}, QSize(1440, 900), 0.005}),
    [](const ::testing::TestParamInfo<LookCase>& param) { return std::string(param.param.name); });

TEST_F(Tesseract, LinesComeWithBoxesFromTheBottomLeft) {
    const QImage image = pageWith(QSize(800, 400), 28,
                                  {{QPoint(40, 80), QStringLiteral("Upper line of text")},
                                   {QPoint(40, 320), QStringLiteral("Lower line of text")}});
    const std::vector<platform::RecognizedLine> lines = recognizer().recognize(image);
    ASSERT_EQ(lines.size(), 2u);
    const auto upper =
        std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.text.startsWith("Upper"); });
    const auto lower =
        std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.text.startsWith("Lower"); });
    ASSERT_NE(upper, lines.end());
    ASSERT_NE(lower, lines.end());
    EXPECT_EQ(upper->text, "Upper line of text");
    // Normalised, origin at the bottom: the upper line has the larger y.
    EXPECT_NEAR(upper->box.center().y(), 1.0 - 70.0 / 400, 0.03);
    EXPECT_NEAR(lower->box.center().y(), 1.0 - 310.0 / 400, 0.03);
    EXPECT_NEAR(upper->box.left(), 40.0 / 800, 0.02);
    EXPECT_GT(upper->box.width(), 0.2);
    EXPECT_LT(upper->box.right(), 0.6);
}

TEST_F(Tesseract, TextFarApartOnOneRowIsTwoLines) {
    // As a side panel's entry beside a line of the document.
    const QImage image = pageWith(QSize(1600, 200), 20,
                                  {{QPoint(30, 100), QStringLiteral("Outline")},
                                   {QPoint(600, 104), QStringLiteral("The essay begins on this line.")}});
    const std::vector<platform::RecognizedLine> lines = recognizer().recognize(image);
    QStringList texts;
    for (const auto& line : lines) texts.append(line.text);
    EXPECT_EQ(texts, (QStringList{"Outline", "The essay begins on this line."}));
}

TEST_F(Tesseract, AnImageWithoutTextGivesNoLines) {
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(testsupport::await(OCR::recognizeText(blank)), "");
    EXPECT_EQ(testsupport::await(OCR::recognizeText(QImage())), "");
}

TEST_F(Tesseract, ServesSeveralCallersAtOnce) {
    const testsupport::DocumentScreenshot shot = testsupport::renderDocumentScreenshot(QSize(1280, 800));
    platform::TextRecognizer* engine = &recognizer();
    QList<QFuture<QString>> runs;
    for (int i = 0; i < 3; ++i) {
        runs.append(QtConcurrent::run([engine, image = shot.image] {
            return DocumentBody::clean(OCR::joinLines(engine->recognize(image), std::nullopt));
        }));
    }
    for (QFuture<QString>& run : runs) {
        EXPECT_LE(testsupport::characterErrorRate(run.result(), shot.essay), 0.01);
    }
}

}  // namespace

namespace {

// The pool lets idle engines go after a while (here a fraction of a second in place of minutes),
// keeps some warm, reads the next page with those, and starts the others again after it.
TEST(TesseractPool, IdleEnginesGoAndTheNextPageIsReadWithThoseKeptWarm) {
    const std::unique_ptr<platform::TextRecognizer> recognizer = platform::makeTesseractRecognizer(3);
    recognizer->setIdleRelease(std::chrono::milliseconds(300), 1);
    recognizer->prepare();
    ASSERT_TRUE(testsupport::waitUntil([&] { return recognizer->engineCount() == 3; }, 60000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return recognizer->engineCount() == 1; }, 30000));

    const QImage image = pageWith(QSize(800, 400), 28,
                                  {{QPoint(40, 80), QStringLiteral("Upper line of text")},
                                   {QPoint(40, 320), QStringLiteral("Lower line of text")}});
    const std::vector<platform::RecognizedLine> lines = recognizer->recognize(image);
    QStringList texts;
    for (const auto& line : lines) texts.append(line.text);
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"Lower line of text", "Upper line of text"}));
    // Started again once the page was read.
    recognizer->setIdleRelease(std::chrono::minutes(10), 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return recognizer->engineCount() == 3; }, 60000));
}

// Engines start and end while others read: nothing a start or an end touches is read by the
// engines at work (the sanitizer runs of the suite watch this one).
TEST(TesseractPool, PagesAreReadWholeWhileEnginesStartAndEnd) {
    const std::unique_ptr<platform::TextRecognizer> recognizer = platform::makeTesseractRecognizer(6);
    // Idle engines beyond one go almost at once, and every check starts them again.
    recognizer->setIdleRelease(std::chrono::milliseconds(1), 1);
    recognizer->prepare();
    const QImage image = pageWith(QSize(800, 400), 28,
                                  {{QPoint(40, 80), QStringLiteral("Upper line of text")},
                                   {QPoint(40, 320), QStringLiteral("Lower line of text")}});
    platform::TextRecognizer* engine = recognizer.get();
    QList<QFuture<QStringList>> readers;
    for (int i = 0; i < 2; ++i) {
        readers.append(QtConcurrent::run([engine, image] {
            QStringList pages;
            for (int page = 0; page < 3; ++page) {
                QStringList texts;
                for (const auto& line : engine->recognize(image)) texts.append(line.text);
                texts.sort();
                pages.append(texts.join(u'|'));
            }
            return pages;
        }));
    }
    for (QFuture<QStringList>& reader : readers) {
        for (const QString& page : reader.result()) EXPECT_EQ(page, "Lower line of text|Upper line of text");
    }
}

// One engine per core a check may use, however many the machine has, and no more than eight.
TEST(TesseractPool, StartsOneEnginePerUsableCoreUpToEight) {
    struct Case {
        int cores, engines;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{6, 6}, Case{8, 8}, Case{64, 8}})
        EXPECT_EQ(platform::recognitionEnginesFor(c.cores), c.engines) << c.cores << " cores";

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    for (const int cores : {1, 2}) {
        if (CPU_COUNT(&allowed) < cores) continue;
        // A thread pinned as taskset pins the app, making the recogniser there.
        int limit = 0;
        std::thread pinned([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
                if (!CPU_ISSET(cpu, &allowed)) continue;
                CPU_SET(cpu, &some);
                ++taken;
            }
            if (sched_setaffinity(0, sizeof some, &some) == 0) limit = platform::makeTesseractRecognizer()->engineLimit();
        });
        pinned.join();
        EXPECT_EQ(limit, cores);
    }
    EXPECT_EQ(platform::makeTesseractRecognizer()->engineLimit(), std::min(8, CPU_COUNT(&allowed)));
}

// Four engines warm at the start, however many a check may use; the first page read starts
// the others.
TEST(TesseractPool, WarmsFourAtTheStartAndTheRestAfterTheFirstPage) {
    const std::unique_ptr<platform::TextRecognizer> recognizer = platform::makeTesseractRecognizer(6);
    recognizer->prepare();
    ASSERT_TRUE(testsupport::waitUntil([&] { return recognizer->engineCount() == 4; }, 60000));
    EXPECT_EQ(recognizer->engineLimit(), 6);

    const QImage image = pageWith(QSize(800, 200), 28, {{QPoint(40, 80), QStringLiteral("A line of text")}});
    ASSERT_EQ(recognizer->recognize(image).size(), 1U);
    EXPECT_TRUE(testsupport::waitUntil([&] { return recognizer->engineCount() == 6; }, 60000));
}

}  // namespace
