// The copy of a draft that the office suite reads: every way HTML names something to fetch is
// gone (any address but data:), and what is only shown or followed on a click stays.
#include "common/OfflineHtml.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <libxml/xmlmemory.h>

#include <cstdlib>
#include <cstring>

namespace {

// One document for strip(), together with a fragment that must survive. The fragment guards
// against a result that is free of addresses merely because too much was removed.
struct OfflineCase {
    const char* name;
    const char* html;
    // Text the copy still holds; nothing to check when empty.
    const char* kept;
};

class OfflineHtmlDocuments : public ::testing::TestWithParam<OfflineCase> {};

TEST_P(OfflineHtmlDocuments, NameNoAddressToFetch) {
    // An empty optional means that the document was refused. ASSERT stops there, so the
    // dereferences below need no check of their own.
    const std::optional<QByteArray> copy = common::OfflineHtml::strip(QByteArray(GetParam().html));
    ASSERT_TRUE(copy.has_value());
    // Every address to fetch in the table is on this host; a hyperlink's is on another.
    EXPECT_FALSE(copy->contains("fetch.test")) << copy->toStdString();
    // The match is on exact bytes, so a fragment has to be spelled the way the copy is written.
    // `<p>a<img>b</p>` therefore also proves that the image element stays in place and loses just
    // its address.
    EXPECT_TRUE(copy->contains(GetParam().kept)) << copy->toStdString();
}

// One bad address costs the whole attribute: a srcset whose first candidate is data: and whose
// second is http leaves `<img>`, and `color: red` goes along with the url() beside it. In the
// escaped rows `\75` is the CSS spelling of "u" and `\69` of "i", giving url( and @import.
// Addresses that must stay use other hosts than fetch.test, as the search for that name would
// otherwise fail the row.
INSTANTIATE_TEST_SUITE_P(
    Documents, OfflineHtmlDocuments,
    ::testing::Values(
        OfflineCase{"Image", "<p>a<img src=\"http://fetch.test/a.png\">b</p>", "<p>a<img>b</p>"},
        OfflineCase{"ImageOverHttps", "<img src='https://fetch.test/a.png' alt=\"pic\">", "alt=\"pic\""},
        OfflineCase{"ImageWithBlanksInFront", "<img src=\" \thttp://fetch.test/a.png\">", "<img>"},
        OfflineCase{"ImageOfAnotherScheme", "<img src=\"ftp://fetch.test/a.png\"><img src=\"smb://fetch.test/b\">",
                    "<img><img>"},
        OfflineCase{"RelativeAndFileImages", "<img src=\"fetch.test.png\"><img src=\"file:///fetch.test\">",
                    "<img><img>"},
        OfflineCase{"EmbeddedImage", "<img src=\"data:image/png;base64,iVBORw0KGgo=\">",
                    "src=\"data:image/png;base64,iVBORw0KGgo=\""},
        OfflineCase{"SourceSet", "<img srcset=\"data:image/png;base64,AA 1x, http://fetch.test/b.png 2x\">",
                    "<img>"},
        OfflineCase{"StyleSheetLink", "<head><link rel=\"stylesheet\" href=\"http://fetch.test/s.css\"></head>x", "x"},
        OfflineCase{"Base", "<head><base href=\"http://fetch.test/\"></head><p>x</p>", "<p>x</p>"},
        OfflineCase{"Backgrounds",
                    "<body background=\"http://fetch.test/b.png\"><table background=\"http://fetch.test/t.png\">"
                    "<tr><td background=\"//fetch.test/c.png\">cell</td></tr></table></body>",
                    "cell"},
        OfflineCase{"StyleAddress", "<p style=\"color: red; background: url(http://fetch.test/x.png)\">s</p>",
                    "<p>s</p>"},
        OfflineCase{"StyleAddressWithBlanks", "<p style=\"background: URL ( 'http://fetch.test/x.png' )\">s</p>",
                    "<p>s</p>"},
        OfflineCase{"StyleEscape", "<p style=\"background: \\75rl(http://fetch.test/x.png)\">s</p>", "<p>s</p>"},
        OfflineCase{"StyleImageSet",
                    "<p style=\"background-image: -webkit-image-set('http://fetch.test/x.png' 1x)\">s</p>",
                    "<p>s</p>"},
        OfflineCase{"StyleEmbeddedImage",
                    "<p style=\"background: url('data:image/png;base64,AA')\">s</p>",
                    "url('data:image/png;base64,AA')"},
        OfflineCase{"PlainStylesStay",
                    "<style>p { color: red }</style><p style=\"font-weight: bold\">s</p>",
                    "font-weight: bold"},
        OfflineCase{"StyleSheetImport", "<style>@import \"http://fetch.test/s.css\"; p { color: red }</style>x", "x"},
        OfflineCase{"StyleSheetImportEscaped", "<style>@\\69mport 'http://fetch.test/s.css';</style>x", "x"},
        OfflineCase{"StyleSheetAddress", "<style>body { background: url(http://fetch.test/b.png) }</style>x", "x"},
        OfflineCase{"ObjectsEmbedsAndFrames",
                    "<object data=\"http://fetch.test/o\" codebase=\"http://fetch.test/\">"
                    "<param name=\"movie\" value=\"http://fetch.test/m\">fallback</object>"
                    "<embed src=\"http://fetch.test/e\"><iframe src=\"http://fetch.test/f\"></iframe>"
                    "<iframe srcdoc=\"&lt;img src=http://fetch.test/i&gt;\"></iframe>"
                    "<applet code=\"A.class\" archive=\"http://fetch.test/a.jar\"></applet>",
                    "fallback"},
        OfflineCase{"MediaAndSvg",
                    "<video poster=\"http://fetch.test/p.png\" src=\"http://fetch.test/v\"></video>"
                    "<svg><image href=\"http://fetch.test/i.png\"/><image xlink:href=\"http://fetch.test/j.png\"/>"
                    "</svg>x",
                    "x"},
        OfflineCase{"RefreshingMeta",
                    "<head><meta http-equiv=\"refresh\" content=\"0; url=http://fetch.test/\">"
                    "<meta http-equiv=\"Link\" content=\"<http://fetch.test/s.css>; rel=stylesheet\"></head>x",
                    "x"},
        OfflineCase{"ScriptsCommentsAndInstructions",
                    "<script src=\"http://fetch.test/s.js\"></script><!-- <img src=http://fetch.test/c> -->"
                    "<?xml-stylesheet href=\"http://fetch.test/x.xsl\"?>x",
                    "x"},
        OfflineCase{"DocumentType",
                    "<!DOCTYPE html SYSTEM \"http://fetch.test/html.dtd\"><html><body>x</body></html>", "x"},
        // The suite ends a style sheet at "</head" and "<body" too: what follows would be its
        // markup, unchecked.
        OfflineCase{"StyleSheetEndedByBody",
                    "<style>p { color: red }<body><img src=\"http://fetch.test/a.png\"></style><p>x</p>", "<p>x</p>"},
        OfflineCase{"StyleSheetEndedByBodyInCapitals",
                    "<STYLE>p { }<BODY bgcolor=white><img src=http://fetch.test/a.png></STYLE><p>x</p>", "<p>x</p>"},
        OfflineCase{"StyleSheetEndedByHeadsEnd",
                    "<style></head><p><img src=\"http://fetch.test/a.png\"></style><p>x</p>", "<p>x</p>"},
        OfflineCase{"StyleSheetHidingALink",
                    "<head><style>p { }<body><link rel=stylesheet href=\"http://fetch.test/s.css\"></style></head>"
                    "<p>x</p>",
                    "<p>x</p>"},
        OfflineCase{"StyleSheetInsideTheBody",
                    "<p>a</p><style>b { }<body><img src=http://fetch.test/a.png></style><p>x</p>", "<p>x</p>"},
        OfflineCase{"StyleSheetInAnOldCommentStays", "<style><!-- p { color: red } --></style><p>x</p>",
                    "p { color: red }"},
        OfflineCase{"HyperlinksStay",
                    "<a href=\"https://example.org/sources\">sources</a>"
                    "<map><area href=\"https://example.org/map\"></map>",
                    "href=\"https://example.org/sources\""},
        OfflineCase{"TextThatLooksLikeMarkup", "<p>&lt;img src=http://elsewhere.example/x&gt;</p>",
                    "&lt;img src=http://elsewhere.example/x&gt;"}),
    testsupport::CaseName());

// Every address the copy's readers would load: src, srcset, href and background values, url()
// and @import in style text. Each must be a data: address.
QStringList loadedAddresses(const QByteArray& copy) {
    // Static, so the three expressions are built once for all calls. In each of them group 1 is
    // the address, without the quote and blanks before it, and it ends at the next quote, blank or
    // closing character: `url( 'data:,x' )` yields `data:,x`. The word boundary in the first also
    // finds the href of `xlink:href`, since a colon is not a word character.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral(R"(\b(?:src|srcset|href|background)\s*=\s*["']?\s*([^"'\s>]*))"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(url\s*\(\s*["']?\s*([^"')\s]*))"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(@import\s*["']?\s*([^"'\s;]*))"),
                           QRegularExpression::CaseInsensitiveOption)};
    // Filled pattern by pattern, so the order is not that of the document, and repeated addresses
    // stay in the list. An empty address is listed as an empty string, which then fails the
    // caller's test for data:.
    QStringList found;
    const QString text = QString::fromUtf8(copy);
    for (const QRegularExpression& pattern : patterns) {
        // globalMatch() walks through all matches of one pattern, so a second address later in the
        // same copy is examined as well.
        for (auto match = pattern.globalMatch(text); match.hasNext();) found << match.next().captured(1);
    }
    return found;
}

// A template for many documents. The test fills in every hider in turn, so one row stands for as
// many inputs as there are hiders.
struct HiddenFetchCase {
    const char* name;
    // %1 stands for the character or text that hides the fetch.
    const char* html;
};

class OfflineHtmlHiddenFetches : public ::testing::TestWithParam<HiddenFetchCase> {};

// libxml2's writer leaves control characters out of what it writes and escapes addresses; the
// copy is judged as written, so nothing hidden by them reaches the suite.
TEST_P(OfflineHtmlHiddenFetches, NoControlCharacterEntityOrEscapeHidesAFetch) {
    // Collects what is put in place of %1: raw control characters, the same kind of character
    // written as an entity, and backslashes, which start an escape in CSS.
    QStringList hiders;
    // Covers 0x01 to 0x1F, 31 characters that include tab, line feed and carriage return. Zero is
    // left out of the range.
    for (char16_t c = 0x01; c < 0x20; ++c) hiders << QString(QChar(c));
    // `&#92;` is the backslash written as an entity, so it becomes a CSS escape only after the
    // HTML has been parsed. The empty string at the end leaves the fetch in plain sight, which
    // checks each row without any hiding.
    hiders << QStringLiteral("&#14;") << QStringLiteral("&#x1F;") << QStringLiteral("&#9;")
           << QStringLiteral("\\") << QStringLiteral("\\0") << QStringLiteral("&#92;") << QString();
    for (const QString& hider : hiders) {
        // arg() replaces the placeholder wherever it occurs. It reads up to two digits after the
        // percent sign, so a row must not put a digit right behind %1: "%12" would be placeholder
        // 12.
        const QByteArray html = QString::fromUtf8(GetParam().html).arg(hider).toUtf8();
        const std::optional<QByteArray> copy = common::OfflineHtml::strip(html);
        // Only what would be fetched is left out: the draft still converts.
        EXPECT_TRUE(copy.has_value()) << html.toStdString();
        // Skips the dereferences below but goes on with the remaining hiders, so one refused
        // document does not conceal other failures.
        if (!copy) continue;
        for (const QString& address : loadedAddresses(*copy)) {
            // A copy that has lost the address altogether passes too, because the loop then has
            // nothing to check. A hider in front of data: may thus end in a kept data: address or
            // in none. Schemes are compared without case, as URLs define them.
            EXPECT_TRUE(address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                << html.toStdString() << " -> " << copy->toStdString();
        }
        // The paragraph follows the hidden fetch in each row, so it would disappear if a hider
        // made the stripping swallow the rest of the document.
        EXPECT_TRUE(copy->contains("<p>kept</p>")) << html.toStdString() << " -> " << copy->toStdString();
    }
}

// The hider lands in CSS keywords, between url and its parenthesis, in or before an address, and
// inside attribute names. In the last group it can change what the parser sees: a tab in
// `src%1set` splits it into an attribute src without a value and another called set.
INSTANTIATE_TEST_SUITE_P(
    Hiders, OfflineHtmlHiddenFetches,
    ::testing::Values(
        HiddenFetchCase{"InsideUrl",
                        "<p style=\"background: u%1rl(http://fetch.test/a.png)\">s</p><p>kept</p>"},
        HiddenFetchCase{"BeforeUrlsParenthesis",
                        "<p style=\"background: url%1(file:///fetch.test/a.png)\">s</p><p>kept</p>"},
        HiddenFetchCase{"InsideImportInAStyle",
                        "<p style=\"@imp%1ort 'http://fetch.test/s.css'\">s</p><p>kept</p>"},
        HiddenFetchCase{"InsideUrlInASheet",
                        "<style>body { background: u%1rl(http://fetch.test/b.png) }</style><p>kept</p>"},
        HiddenFetchCase{"InsideImportInASheet",
                        "<style>@imp%1ort \"http://fetch.test/s.css\";</style><p>kept</p>"},
        HiddenFetchCase{"BeforeADataSource", "<img src=\"%1data:image/png;base64,AA\"><p>kept</p>"},
        HiddenFetchCase{"InsideADataSource", "<img src=\"da%1ta:image/png;base64,AA\"><p>kept</p>"},
        HiddenFetchCase{"BeforeADataBackground", "<table background=\"%1data:,x\"></table><p>kept</p>"},
        HiddenFetchCase{"BeforeADataLinkOfAnImage",
                        "<svg><image href=\"%1data:image/png;base64,AA\"/></svg><p>kept</p>"},
        HiddenFetchCase{"InsideASourceSetsName", "<img src%1set=\"http://fetch.test/a.png 1x\"><p>kept</p>"},
        HiddenFetchCase{"InsideASourceSet", "<img srcset=\"%1http://fetch.test/a.png 1x\"><p>kept</p>"},
        HiddenFetchCase{"InsideASourcesName", "<img s%1rc=\"http://fetch.test/a.png\"><p>kept</p>"}),
    testsupport::CaseName());

// The page's HTML sits in the draft's body; the suite switches its reading at every <meta> that
// names an encoding, wherever it stands.
struct MetaCase {
    const char* name;
    // Placed at the start of the body, after the draft's own declaration in the head, so it is the
    // second one a reader would come across.
    const char* meta;
};

class OfflineHtmlEncodingDeclarations : public ::testing::TestWithParam<MetaCase> {};

TEST_P(OfflineHtmlEncodingDeclarations, LeaveOnlyTheCopysOwnUtf8) {
    // The letters outside ASCII take two bytes each in UTF-8, so reading them in a single-byte
    // encoding such as windows-1251 and writing them again would change these bytes. The blank
    // before "caf" also ends the escape \x82; without it the compiler would read on into "ca" as
    // further hex digits.
    const QByteArray text = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 caf\xC3\xA9";
    const QByteArray draft = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Essay</title></head><body>" +
                             QByteArray(GetParam().meta) + "<p>" + text + "</p></body></html>";
    const std::optional<QByteArray> copy = common::OfflineHtml::strip(draft);
    ASSERT_TRUE(copy.has_value());
    // The copy opens directly with the html element, so the draft's doctype is gone, and the
    // encoding is declared before the title or any other text.
    EXPECT_TRUE(copy->startsWith("<html><head><meta charset=\"utf-8\"><title>Essay</title>")) << copy->toStdString();
    // Lower-casing first finds the word in any spelling. Exactly one hit is allowed, the
    // declaration in the head, so whatever the row added must have gone.
    EXPECT_EQ(copy->toLower().count("charset"), 1) << copy->toStdString();
    EXPECT_EQ(copy->toLower().count("<meta"), 1) << copy->toStdString();
    // The text must come through byte for byte. Counting declarations alone would not notice text
    // that had been decoded with the encoding named in the row.
    EXPECT_TRUE(copy->contains("<p>" + text + "</p>")) << copy->toStdString();
}

// The declarations differ in form: a charset attribute with or without a value, http-equiv with
// blanks around its name, and name used in place of http-equiv. The last row nests the opening of
// a whole second page with two declarations in the body, and both have to go.
INSTANTIATE_TEST_SUITE_P(
    Metas, OfflineHtmlEncodingDeclarations,
    ::testing::Values(
        MetaCase{"Charset", "<meta charset=windows-1251>"},
        MetaCase{"CharsetWithoutValue", "<meta charset>"},
        MetaCase{"HttpEquiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"},
        MetaCase{"HttpEquivWithBlanks", "<meta http-equiv=\" content-type \" content=\"charset=koi8-r\">"},
        MetaCase{"NameContentType", "<meta name=\"Content-Type\" content=\"text/html; charset=koi8-r\">"},
        MetaCase{"WholePage",
                 "<html><head><meta charset=\"windows-1251\"><meta http-equiv=content-type "
                 "content=\"text/html; charset=iso-8859-7\"></head><body>"}),
    testsupport::CaseName());

struct SniffCase {
    const char* name;
    // A byte array, since the UTF-16 row contains zero bytes. Its length of 10 is the two-byte
    // mark plus four characters of two bytes; taken as a C string it would end right after "<".
    QByteArray head;
    bool html;
};

class OfflineHtmlSniffing : public ::testing::TestWithParam<SniffCase> {};

// The suite takes a file for HTML by its first bytes, whatever the file is named.
TEST_P(OfflineHtmlSniffing, FindsEveryFileTheSuiteReadsAsHtml) {
    EXPECT_EQ(common::OfflineHtml::mayBeReadAsHtml(GetParam().head), GetParam().html);
}

// What decides is how the file begins, once blanks, a byte order mark or an XML declaration have
// been passed over. The rich text and plain text rows both contain `<b>` further on and still do
// not count as HTML, and after an XML declaration the element has to be an HTML one.
INSTANTIATE_TEST_SUITE_P(
    Heads, OfflineHtmlSniffing,
    ::testing::Values(
        SniffCase{"HtmlElement", "<html><body>x", true},
        SniffCase{"AfterBlanks", " \r\n\t<p>x", true},
        SniffCase{"DocumentType", "<!DOCTYPE html>", true},
        SniffCase{"Comment", "<!-- x -->", true},
        SniffCase{"AfterXmlDeclaration", "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">", true},
        SniffCase{"CapitalsAndSelfClosed", "<BR/>x", true},
        SniffCase{"EndTag", "</p>x", true},
        SniffCase{"Utf8Mark", "\xEF\xBB\xBF<body>", true},
        SniffCase{"Utf16Mark", QByteArray("\xFF\xFE<\0p\0>\0x\0", 10), true},
        SniffCase{"WordDocument", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", false},
        SniffCase{"ZipArchive", "PK\x03\x04", false},
        SniffCase{"RichText", "{\\rtf1\\ansi <b>", false},
        SniffCase{"PlainText", "Dear <b>teacher</b>", false},
        SniffCase{"XmlOfAnotherFormat", "<?xml version=\"1.0\"?><office:document>", false},
        SniffCase{"Empty", "", false}),
    testsupport::CaseName());

TEST(OfflineHtmlLimits, ADocumentDeeperThanTheParserGoesIsRefusedWhole) {
    // Past the parser's depth the rest of the document would be dropped unchecked.
    const QByteArray deep = QByteArray("<div>").repeated(300) + "<img src=\"http://fetch.test/deep.png\">";
    EXPECT_FALSE(common::OfflineHtml::strip(deep).has_value());
    // The counterpart to the refusal above: 200 levels are accepted and 300 are not, so the limit
    // lies somewhere between. The innermost paragraph must be present, which shows that nothing
    // was cut off at depth.
    const QByteArray nested = QByteArray("<div>").repeated(200) + "<p>inside</p>";
    const std::optional<QByteArray> copy = common::OfflineHtml::strip(nested);
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(copy->contains("<p>inside</p>"));
    // One byte beyond the permitted size. The input is plain letters without any markup, so
    // nothing but its length can be the reason for the refusal.
    EXPECT_FALSE(
        common::OfflineHtml::strip(QByteArray(common::OfflineHtml::maximumInputBytes + 1, 'a')).has_value());
}

// libxml2's allocator, failing every block larger than `limit` bytes while this lives.
class FailingLargeAllocations {
public:
    // Saves the current four functions before installing its own, as the destructor needs them to
    // put the library back. The limit is set first, so it already applies when the new functions
    // receive their first call.
    explicit FailingLargeAllocations(std::size_t limit) {
        s_limit = limit;
        xmlMemGet(&m_free, &m_malloc, &m_realloc, &m_strdup);
        // A refused request returns null, just as an exhausted heap would, and a refused realloc
        // leaves the old block valid. The strdup test uses >= because the copy needs one byte more
        // than strlen() reports: a text of exactly `limit` characters would take limit + 1 bytes.
        xmlMemSetup(
            std::free, [](std::size_t size) { return size > s_limit ? nullptr : std::malloc(size); },
            [](void* block, std::size_t size) { return size > s_limit ? nullptr : std::realloc(block, size); },
            [](const char* text) { return std::strlen(text) >= s_limit ? nullptr : ::strdup(text); });
    }
    // Restoring here covers each way out of the scope, including an ASSERT that returns early.
    // Otherwise later tests would go on with the failing allocator.
    ~FailingLargeAllocations() { xmlMemSetup(m_free, m_malloc, m_realloc, m_strdup); }
    // Copying is ruled out so that the saved functions are put back once, by the one object that
    // replaced them.
    FailingLargeAllocations(const FailingLargeAllocations&) = delete;
    FailingLargeAllocations& operator=(const FailingLargeAllocations&) = delete;

private:
    // Static because libxml2 takes plain function pointers, and a lambda can convert to one only
    // if it captures nothing. All instances therefore share the limit, so two must not be alive at
    // once: the inner one would leave its own limit behind.
    static inline std::size_t s_limit = 0;
    xmlFreeFunc m_free = nullptr;
    xmlMallocFunc m_malloc = nullptr;
    xmlReallocFunc m_realloc = nullptr;
    xmlStrdupFunc m_strdup = nullptr;
};

// Every ">" of the text is written "&gt;": the copy is four times the document, whose own buffer
// in the parser takes at most twice its size, so only the writer's buffer passes the allocator's
// limit. libxml2's writer goes on past a buffer that could not grow, which then holds nothing.
TEST(OfflineHtmlLimits, ACopyWhoseWriterRunsOutOfMemoryIsRefused) {
    // Each round adds 1008 bytes, 1000 of them ">", until the text reaches 1 MiB (1048576 bytes).
    // That takes 1041 paragraphs, or 1049328 bytes.
    QByteArray html;
    while (html.size() < (1 << 20)) html += "<p>" + QByteArray(1000, '>') + "</p>\n";
    // Strips the same document with the normal allocator first. This proves that its size and
    // content are acceptable, so the later refusal can only come from the failing allocations.
    const std::optional<QByteArray> whole = common::OfflineHtml::strip(html);
    ASSERT_TRUE(whole.has_value());
    // The document has at least 1 << 20 bytes, so a copy of more than three times its size is sure
    // to exceed the 3 << 20 limit set next. In numbers, each 1008-byte paragraph grows to 4008
    // bytes, about 4.17 million in all.
    ASSERT_GT(whole->size(), 3 * html.size());
    // Declared after the first strip(), which must not be affected, and named so that it lives to
    // the end of the test; an unnamed temporary would restore the allocator at the end of this
    // very statement.
    const FailingLargeAllocations failing(3 << 20);
    // The result must be an empty optional. An optional holding an empty or shortened copy would
    // compare unequal and fail, so a writer that ran out of memory cannot pass for success.
    EXPECT_EQ(common::OfflineHtml::strip(html), std::nullopt);
}

}  // namespace
