#include "platform/TextBands.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace platform {

namespace {

// A brightness step this large between neighbours is an edge of a glyph (or of a rule).
constexpr int strongStep = 48;

// Blank columns left and right of a band's text cost the recogniser time and tell it nothing.
constexpr int sideMargin = 16;

// Text blocks side by side in one band (a page beside a panel) are at least this far apart;
// the words of a line, even a justified one, are closer.
constexpr int columnGap = 40;

// Each band split into the blocks of text side by side in it, each narrowed to its text (a
// band without text stays whole with width 0). The recogniser reads each block on its own, so
// a panel's line cannot merge with the page's line beside it, and each block is inverted by
// its own background.
std::vector<TextBand> blocksOf(const std::vector<TextBand>& bands, const QImage& gray,
                               const std::vector<char>& rule) {
    const int width = gray.width();
    std::vector<TextBand> blocks;
    std::vector<char> inked(static_cast<size_t>(width));
    std::vector<int> steps(static_cast<size_t>(width));
    for (const TextBand& band : bands) {
        std::fill(inked.begin(), inked.end(), 0);
        std::fill(steps.begin(), steps.end(), 0);
        for (int y = band.top; y < band.top + band.height; ++y) {
            const uchar* line = gray.constScanLine(y);
            for (int x = 1; x < width; ++x) {
                if (!rule[size_t(x)] && std::abs(int(line[x]) - int(line[x - 1])) >= strongStep) {
                    inked[size_t(x - 1)] = inked[size_t(x)] = 1;
                    ++steps[size_t(x)];
                }
            }
        }
        const size_t before = blocks.size();
        int x = 0;
        while (x < width) {
            if (!inked[size_t(x)]) {
                ++x;
                continue;
            }
            // A block runs until a gap of columnGap blank columns.
            const int first = x;
            int last = x;
            while (x < width && x - last <= columnGap) {
                if (inked[size_t(x)]) last = x;
                ++x;
            }
            const int left = std::max(0, first - sideMargin);
            int weight = 0;
            for (int column = first; column <= last; ++column) weight += steps[size_t(column)];
            blocks.push_back(
                {band.top, band.height, left, std::min(width, last + 1 + sideMargin) - left, weight});
        }
        if (blocks.size() == before) blocks.push_back({band.top, band.height, 0, 0});  // nothing to read
    }
    return blocks;
}

}  // namespace

QImage grayForRecognition(const QImage& image) {
    if (image.isNull()) return {};
    QImage gray;
    if (image.format() == QImage::Format_Grayscale8) {
        gray = image.copy();
    } else {
        // A plain loop is several times faster than convertToFormat here.
        const QImage rgb = image.format() == QImage::Format_RGB32 ||
                                   image.format() == QImage::Format_ARGB32 ||
                                   image.format() == QImage::Format_ARGB32_Premultiplied
                               ? image
                               : image.convertToFormat(QImage::Format_RGB32);
        gray = QImage(rgb.width(), rgb.height(), QImage::Format_Grayscale8);
        uchar* out = gray.bits();
        const qsizetype outStride = gray.bytesPerLine();
        for (int y = 0; y < rgb.height(); ++y, out += outStride) {
            const auto* in = reinterpret_cast<const quint32*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) {
                const quint32 p = in[x];
                out[x] = static_cast<uchar>(
                    (((p >> 16) & 0xff) * 77 + ((p >> 8) & 0xff) * 150 + (p & 0xff) * 29) >> 8);
            }
        }
    }
    gray.setDevicePixelRatio(1.0);
    // Halving a 2x capture keeps text readable and saves work; a 1x capture stays as it is.
    if (image.devicePixelRatio() >= 2.0) {
        gray =
            gray.scaled(gray.width() / 2, gray.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return gray;
}

void invertDarkBackgrounds(QImage& band) {
    const int width = band.width();
    const int height = band.height();
    if (width <= 0 || height <= 0 || band.format() != QImage::Format_Grayscale8) return;
    // Most pixels of a column of a text band are background, glyphs being thin: a column is
    // dark when most of its pixels are.
    std::vector<int> darkCount(size_t(width), 0);
    for (int y = 0; y < height; ++y) {
        const uchar* line = band.constScanLine(y);
        for (int x = 0; x < width; ++x) darkCount[size_t(x)] += line[x] < 128;
    }
    std::vector<char> dark(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) dark[size_t(x)] = darkCount[size_t(x)] * 2 > height;
    // A few columns through a bold stroke or a short line are not a background of their own:
    // runs narrower than a block take the class of the run before them (or after, at the start).
    const int minimumBlock = std::max(24, height);
    struct Run {
        int start, end;
        char dark;
    };
    std::vector<Run> runs;
    for (int x = 0; x < width; ++x) {
        if (runs.empty() || runs.back().dark != dark[size_t(x)])
            runs.push_back({x, x + 1, dark[size_t(x)]});
        else
            runs.back().end = x + 1;
    }
    bool anyWide = false;
    for (const Run& run : runs) anyWide |= run.end - run.start >= minimumBlock;
    if (anyWide) {
        std::optional<char> previous;
        for (Run& run : runs) {
            if (run.end - run.start >= minimumBlock) {
                previous = run.dark;
            } else if (previous) {
                run.dark = *previous;
            } else {
                // Before the first wide run: take the class of the first wide one.
                for (const Run& later : runs) {
                    if (later.end - later.start >= minimumBlock) {
                        run.dark = later.dark;
                        break;
                    }
                }
            }
        }
    }
    for (const Run& run : runs) {
        if (!run.dark) continue;
        for (int y = 0; y < height; ++y) {
            uchar* line = band.scanLine(y);
            for (int x = run.start; x < run.end; ++x) line[x] = uchar(255 - line[x]);
        }
    }
}

std::vector<TextBand> splitIntoTextBands(const QImage& gray, int maxBands) {
    const int width = gray.width();
    const int height = gray.height();
    if (height <= 0 || width <= 1) return {{0, std::max(height, 0), 0, std::max(width, 0)}};

    // Edges per row and per column. A column with edges in most rows is a rule or a panel
    // border, not text; it must not keep every row from being blank.
    std::vector<int> rowEdges(height, 0);
    std::vector<int> columnEdges(width, 0);
    for (int y = 0; y < height; ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 1; x < width; ++x) {
            if (std::abs(int(line[x]) - int(line[x - 1])) >= strongStep) {
                ++rowEdges[y];
                ++columnEdges[x];
            }
        }
    }
    std::vector<char> rule(width, 0);
    bool anyRule = false;
    for (int x = 1; x < width; ++x) {
        if (columnEdges[x] * 10 > height * 7) rule[x] = anyRule = 1;
    }
    if (anyRule) {
        for (int y = 0; y < height; ++y) {
            const uchar* line = gray.constScanLine(y);
            for (int x = 1; x < width; ++x) {
                if (rule[x] && std::abs(int(line[x]) - int(line[x - 1])) >= strongStep) --rowEdges[y];
            }
        }
    }

    // Candidate cuts: the middle row of every run of blank rows between text.
    struct Cut {
        int row;
        quint64 weightAbove;
    };
    std::vector<Cut> cuts;
    quint64 weight = 0;
    bool seenText = false;
    int y = 0;
    while (y < height) {
        if (rowEdges[y] > 0) {
            seenText = true;
            weight += quint64(rowEdges[y]);
            ++y;
            continue;
        }
        const int start = y;
        while (y < height && rowEdges[y] == 0) ++y;
        if (seenText && y < height && y - start >= 2) cuts.push_back({start + (y - start) / 2, weight});
    }
    const quint64 total = weight;
    if (maxBands <= 1 || cuts.empty() || total == 0) return blocksOf({{0, height, 0, width}}, gray, rule);

    // Choose the cuts closest to equal shares of the text.
    std::vector<int> chosen;
    size_t next = 0;
    for (int k = 1; k < maxBands && next < cuts.size(); ++k) {
        const quint64 target = total * quint64(k) / quint64(maxBands);
        size_t best = next;
        while (best + 1 < cuts.size() && cuts[best + 1].weightAbove <= target) ++best;
        if (best + 1 < cuts.size() && cuts[best].weightAbove < target &&
            cuts[best + 1].weightAbove - target < target - cuts[best].weightAbove)
            ++best;
        if (!chosen.empty() && cuts[best].row <= chosen.back()) continue;
        chosen.push_back(cuts[best].row);
        next = best + 1;
    }
    std::vector<TextBand> bands;
    int top = 0;
    for (const int row : chosen) {
        bands.push_back({top, row - top, 0, width});
        top = row;
    }
    bands.push_back({top, height - top, 0, width});
    return blocksOf(bands, gray, rule);
}

}  // namespace platform
