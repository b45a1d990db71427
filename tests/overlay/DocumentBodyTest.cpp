/*
 * Pins down, through tables of named cases, how lines of text are sorted into interface and
 * document body. Each table consists of a struct with input and expected answer, a parameterised
 * suite that compares one function's result with it, and the list of cases. The cleaning cases
 * show the parts working together: interface lines go, the remaining lines are grouped into runs
 * of prose, and the longest run is kept. Further tables cover telling a browser from its
 * identifier and name, and the stricter question of whether a whole text reads as prose.
 */
#include "overlay/AccessibilityTextExtractor.h"
#include "overlay/DocumentBody.h"

#include "CaseName.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    const char* name;
    QString line;
    bool interface;
};

class InterfaceLine : public ::testing::TestWithParam<LineCase> {};

// The false cases guard as much as the true ones: a looser match that dropped "Help me write this"
// because it starts with a menu word would fail here.
TEST_P(InterfaceLine, IsTold) {
    EXPECT_EQ(DocumentBody::isChromeLine(GetParam().line), GetParam().interface);
}

// A line of four words falls at three menu words ("file file file essay") but stays at two ("File
// Edit my essay"), and repeats count each time. "File Edit View" stays although each of its three
// words is a menu word. Blanks around a line are ignored, and length is counted in visible
// characters: e plus U+0301 is two code units but one character, so it goes like "Q".
INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceLine,
    ::testing::Values(
        LineCase{"skipLink", "Skip to main content", true},
        LineCase{"documentTitle", "My essay - Google Docs", true},
        LineCase{"spanishTitle", "Ensayo - Documentos de Google", true},
        LineCase{"addressBar", "docs.google.com/document/d/1x7/edit", true},
        LineCase{"phraseInsideLongerLine", "Press Enable screen reader support to hear the page", true},
        LineCase{"singleCharacter", "Q", true}, LineCase{"singleCharacterPadded", "  Q \t", true},
        LineCase{"combiningAccentIsOneCharacter", QString::fromUtf8("e\xCC\x81"), true},
        LineCase{"twoCharacters", "Hi", false},
        LineCase{"menuBarSixWords", "File Edit View Insert Format Tools", true},
        LineCase{"menuBarThreeWordsStays", "File Edit View", false},
        LineCase{"menuWordsCountedEachTime", "file file file essay", true},
        LineCase{"twoMenuWordsOfFour", "File Edit my essay", false},
        LineCase{"menuLineCaseInsensitive", "  HELP ", true}, LineCase{"spanishMenuLine", "Ver", true},
        LineCase{"spanishWordsOnlyWholeLines", "Ver insertar formato herramientas", false},
        LineCase{"share", "Share", true}, LineCase{"printing", "Printing", true},
        LineCase{"menuLineIsWholeLine", "Help me write this", false},
        LineCase{"dashGoogle", "Sheet - Google Slides", true},
        LineCase{"dashGoogleNeedsBlank", "Sheet -Google", false},
        LineCase{"endsWithDashDocs", "Essay plan - docs", true},
        LineCase{"endsWithDashDocsNoBlankBefore", "Essay plan- docs", true},
        LineCase{"dashDocsNeedsBlankAfter", "Essay plan -docs", false},
        LineCase{"prose", "The results show that refraction depends on the angle.", false},
        LineCase{"untitled", "Untitled document", true},
        LineCase{"accentedSpanishPhrase", QString::fromUtf8("Documento sin t\xC3\xADtulo"), true}),
    testsupport::CaseName());

struct CleanCase {
    const char* name;
    QString text;
    QString expected;
};

class Clean : public ::testing::TestWithParam<CleanCase> {};

// Compares the whole string, so the joining is tested along with the choice of lines: kept lines
// are trimmed and joined by one newline, with none after the last.
TEST_P(Clean, KeepsTheLongestProseRun) {
    EXPECT_EQ(DocumentBody::clean(GetParam().text), GetParam().expected);
}

// Five words would be too few for prose, so this line counts through its full stop.
const QString p1 = "The first sentence is here.";
// Has no sentence end and counts through its nine words; six are enough.
const QString p2 = "A second line of the same paragraph goes on";
const QString p3 = "And it ends with a full stop.";

// A sentence end also counts in mid-line, as in "a b. 1". In longestRunWins, "Heading" parts three
// such lines from five, so the five are kept and "End" goes with the rest. Of two runs of four,
// the first wins. A lone prose line is no run; when no run exists, the lines that are not
// interface stay, headings included. U+0085 is built from a QChar because a single byte 0x85 in
// the literal would not be valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, Clean,
    ::testing::Values(
        CleanCase{"empty", "", ""}, CleanCase{"onlyBlankLines", "\n \n\t\n", ""},
        CleanCase{"onlyInterface", "File\nEdit\nMy essay - Google Docs", ""},
        CleanCase{"interfaceAroundProse",
                  "My essay - Google Docs\nFile Edit View Insert Format Tools\n" + p1 + "\n" + p2 + "\n" +
                      p3 + "\nShare",
                  p1 + "\n" + p2 + "\n" + p3},
        CleanCase{"linesTrimmed", "   " + p1 + "  \n\t" + p3 + "\r\n", p1 + "\n" + p3},
        CleanCase{"everyLineBreakKind",
                  "one. a\x0B"
                  "two. b\x0C"
                  "three. c" +
                      QString(QChar(0x85)) + "four. d" + QString(QChar(0x2028)) + "five. e" +
                      QString(QChar(0x2029)) + "six. f",
                  "one. a\ntwo. b\nthree. c\nfour. d\nfive. e\nsix. f"},
        CleanCase{"noRunKeepsAllNonInterfaceLines", "Heading\n" + p1 + "\nShort label\n" + p3 + "\nQ",
                  "Heading\n" + p1 + "\nShort label\n" + p3},
        CleanCase{"longestRunWins",
                  "a b. 1\na b. 2\na b. 3\nHeading\nx y. 1\nx y. 2\nx y. 3\nx y. 4\nx y. 5\nEnd",
                  "x y. 1\nx y. 2\nx y. 3\nx y. 4\nx y. 5"},
        CleanCase{"earliestOfEqualRunsWins",
                  "a. 1\na. 2\na. 3\na. 4\nBreak\nb. 1\nb. 2\nb. 3\nb. 4\nBreak\nc. 1",
                  "a. 1\na. 2\na. 3\na. 4"},
        CleanCase{
            "sixWordsIsProseFiveIsNot",
            "one two three four five six\nuno dos tres cuatro cinco seis\nshort line of five words\nlast"
            " line here?\nand again!",
            "one two three four five six\nuno dos tres cuatro cinco seis"},
        CleanCase{"singleProseLinesDoNotMakeARun", "Alpha.\nHeading\nBeta.\nTitle",
                  "Alpha.\nHeading\nBeta.\nTitle"}),
    testsupport::CaseName());

// Five lines give one run: the heading closes the first pair, and "Lone sentence." is a single
// line, short of the two that a run needs.
TEST(ProseRuns, HeadingBetweenBlocksSplitsThemAndShortRunsAreDropped) {
    const QStringList lines{"A sentence.", "Another one.", "Three word heading", "Lone sentence.", "Tail"};
    const std::vector<QStringList> runs = DocumentBody::consecutiveProseRuns(lines);
    // Ends the test on a wrong count, since indexing an empty vector below would be undefined.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (QStringList{"A sentence.", "Another one."}));

    EXPECT_TRUE(DocumentBody::consecutiveProseRuns({}).empty());
    // Without any run the lines come back whole as one run, whereas an empty list gives none.
    // "File" survives here because this step does not filter interface lines.
    const QStringList noProse{"File", "Heading"};
    ASSERT_EQ(DocumentBody::consecutiveProseRuns(noProse).size(), 1u);
    EXPECT_EQ(DocumentBody::consecutiveProseRuns(noProse)[0], noProse);
}

struct BrowserCase {
    const char* name;
    // nullopt stands for no known application, which has to be answered with false.
    std::optional<platform::RunningApplication> app;
    bool browser;
};

// Sets just the two fields that the cases vary, so the answers rest on identifier and name.
platform::RunningApplication app(const QString& id, const QString& name) {
    platform::RunningApplication a;
    a.bundleIdentifier = id;
    a.localizedName = name;
    return a;
}

class Browser : public ::testing::TestWithParam<BrowserCase> {};

TEST_P(Browser, IsTold) {
    EXPECT_EQ(DocumentBody::isBrowser(GetParam().app), GetParam().browser);
}

// Identifiers match by substring: "org.example.search" counts as a browser because "search"
// contains "arc". Names have to begin with the browser's name as a whole word, so "Brave Browser"
// passes while "Chromebook Tools" and "My Safari" do not. Either field can decide when the other
// is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, Browser,
    ::testing::Values(BrowserCase{"none", std::nullopt, false},
                      BrowserCase{"firefoxClass", app("firefox", "firefox"), true},
                      BrowserCase{"chromeCanaryId", app("com.google.chrome.canary", ""), true},
                      BrowserCase{"googleChromeClass", app("google-chrome", "Google-chrome"), true},
                      BrowserCase{"edgeOnLinux", app("microsoft-edge", "Microsoft-edge"), true},
                      BrowserCase{"epiphany", app("org.gnome.epiphany", "org.gnome.Epiphany"), true},
                      BrowserCase{"idUpperCaseIsLowered", app("Chromium", "Chromium"), true},
                      BrowserCase{"anyIdWithArc", app("org.example.search", "Search"), true},
                      BrowserCase{"braveBrowserName", app("", "Brave Browser"), true},
                      BrowserCase{"microsoftEdgeName", app("", "Microsoft Edge Beta"), true},
                      BrowserCase{"nameNeedsBlank", app("", "Chromebook Tools"), false},
                      BrowserCase{"nameInMiddleDoesNotCount", app("", "My Safari"), false},
                      BrowserCase{"wordProcessor", app("libreoffice-writer", "libreoffice-writer"), false},
                      BrowserCase{"nothingKnown", app("", ""), false}),
    testsupport::CaseName());

struct ProseCase {
    const char* name;
    QString text;
    bool prose;
};

class ProseTest : public ::testing::TestWithParam<ProseCase> {};

TEST_P(ProseTest, IsTold) {
    EXPECT_EQ(AccessibilityTextExtractor::looksLikeProse(GetParam().text), GetParam().prose);
}

// Two conditions have to hold: eight words within one line, and two sentence marks anywhere in the
// text. Four words on each of two lines fail despite two stops, while marks on a later line do
// count. Marks are counted singly, so "..." gives three and "e.g." gives two; the one-character
// ellipsis gives none, which leaves that case with one mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProseTest,
    ::testing::Values(
        ProseCase{"empty", "", false},
        ProseCase{"sevenWordsOneEnd", "One two three four five six seven.", false},
        ProseCase{"eightWordsTwoEnds", "One two three four five six seven eight. Yes.", true},
        ProseCase{"eightWordsOneEnd", "One two three four five six seven eight.", false},
        ProseCase{"eightWordsOverTwoLines", "One two three four.\nFive six seven eight.", false},
        ProseCase{"endsOnAnotherLine", "One two three four five six seven eight\nYes. No!", true},
        ProseCase{"ellipsisAsStopsCountsThree", "One two three four five six seven eight...", true},
        ProseCase{"abbreviationCountsTwo", "One two three four five six seven eight, e.g. nine", true},
        ProseCase{
            "ellipsisCharacterDoesNotCount",
            QString::fromUtf8("One two three four five six seven eight\xE2\x80\xA6 \xC2\xBFQu\xC3\xA9?"),
            false},
        ProseCase{"wordsSplitOnNoBreakSpace",
                  QString::fromUtf8("One\xC2\xA0two three four five six seven eight. Yes."), true},
        ProseCase{"tabsSeparateWords", "One\ttwo\tthree\tfour\tfive\tsix\tseven\teight?!", true}),
    testsupport::CaseName());

}  // namespace
