// What the two HTML readers share: the encoding a document is read in (as a browser decides
// it), the deepest nesting and the most attributes on one element they take, and the scan that
// keeps libxml2's attribute check short.
#include "common/HtmlParsing.h"
#include "common/HtmlReaderProcess.h"
#include "common/HtmlSanitizer.h"
#include "common/OfflineHtml.h"

#include "CaseName.h"
#include "LibxmlAttributes.h"

#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>

#include <algorithm>

namespace {

// "Привет café" in UTF-8; the Cyrillic encodings below have no "é", so their rows read "Привет".
const QByteArray greeting = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 caf\xC3\xA9";
const QByteArray hello = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

// One document and what both readers must make of it. The encoding is compared exactly, so it is
// written as documentEncoding answers it, in capitals, whatever the spelling inside the document.
struct EncodingCase {
    const char* name;
    QByteArray document;
    const char* encoding;
    // Rows whose bytes are in a Cyrillic encoding replace this with hello; the others keep the
    // longer greeting, whose last letter also tests a Latin character outside ASCII.
    QByteArray text = greeting;
};

class HtmlEncodings : public ::testing::TestWithParam<EncodingCase> {};

// Each row is read three ways: the encoding decision alone, then the sanitizer and the stripper on
// the same bytes. A wrong decision in either reader shows as garbled text, since the expected
// words are compared in UTF-8.
TEST_P(HtmlEncodings, BothReadersReadTheTextAsABrowserDoes) {
    const EncodingCase& row = GetParam();
    EXPECT_EQ(common::html::documentEncoding(row.document).toStdString(), row.encoding);

    const std::optional<QString> sanitized = common::HtmlSanitizer::sanitize(row.document);
    ASSERT_TRUE(sanitized.has_value());
    EXPECT_TRUE(sanitized->contains(QString::fromUtf8(row.text))) << sanitized->toStdString();

    // The suite's copy is UTF-8 and says so once, first in its head.
    const std::optional<QByteArray> copy = common::OfflineHtml::strip(row.document);
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(copy->contains(row.text)) << copy->toStdString();
    EXPECT_TRUE(copy->startsWith("<html><head><meta charset=\"utf-8\">")) << copy->toStdString();
    // Lowered first so that a declaration in capitals, as in the MetaHttpEquiv row, would be
    // counted too. A count of one means that the document's own declaration did not survive beside
    // the new one.
    EXPECT_EQ(copy->toLower().count("<meta"), 1) << copy->toStdString();
}

// Puts the word between two pieces of ASCII markup, which are the same bytes in both encodings.
// Any other encoding name leaves the word out silently, so a row for a new encoding needs its
// bytes added here.
QByteArray encoded(const char* encoding, const QByteArray& before, const QByteArray& after = "</p>") {
    // "Привет", spelled out per encoding.
    QByteArray text;
    if (qstrcmp(encoding, "windows-1251") == 0) text = "\xCF\xF0\xE8\xE2\xE5\xF2";
    if (qstrcmp(encoding, "koi8-r") == 0) text = "\xF0\xD2\xC9\xD7\xC5\xD4";
    return before + text + after;
}

// Writes the byte-order mark and then each UTF-16 unit as two bytes: "<" (U+003C) becomes 3C 00 in
// little endian and 00 3C in big endian. Callers that want no mark cut off the first two bytes.
QByteArray utf16(const QByteArray& utf8, bool little) {
    const QString text = QString::fromUtf8(utf8);
    QByteArray out = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        // Each byte is appended with its length, because the high byte of an ASCII character is
        // zero and would count as the end of a plain C string.
        out += little ? QByteArray{&low, 1} + QByteArray{&high, 1} : QByteArray{&high, 1} + QByteArray{&low, 1};
    }
    return out;
}

// The rows fix the order of precedence: a byte-order mark beats a meta element, an XML declaration
// beats a meta element, and the first usable meta beats later ones. With none of these the answer
// is UTF-8. The rows ending in CountsForNothing hold a declaration that must be passed over, so
// their text is UTF-8 and would come out garbled if it were obeyed.
INSTANTIATE_TEST_SUITE_P(
    Documents, HtmlEncodings,
    ::testing::Values(
        EncodingCase{"Utf8WithoutDeclaration", "<p>" + greeting + "</p>", "UTF-8"},
        EncodingCase{"Utf8WithMetaCharset", "<html><head><meta charset=\"utf-8\"></head><body><p>" + greeting,
                     "UTF-8"},
        EncodingCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF<meta charset=\"windows-1251\"><p>" + greeting, "UTF-8"},
        EncodingCase{"Utf16LittleEndianMark", utf16("<p>" + greeting + "</p>", true), "UTF-16LE"},
        EncodingCase{"Utf16BigEndianMark", utf16("<p>" + greeting + "</p>", false), "UTF-16BE"},
        EncodingCase{"XmlDeclaration",
                     encoded("windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><html><body><p>"),
                     "WINDOWS-1251", hello},
        EncodingCase{"XmlDeclarationBeforeMeta",
                     "<?xml version=\"1.0\" encoding='UTF-8'?><meta charset=\"koi8-r\"><p>" + greeting, "UTF-8"},
        EncodingCase{"MetaCharset", encoded("windows-1251", "<meta charset=windows-1251><p>"), "WINDOWS-1251",
                     hello},
        EncodingCase{"MetaHttpEquiv",
                     encoded("koi8-r", "<META CONTENT='text/html; charset=\"KOI8-R\"' HTTP-EQUIV=Content-Type><p>"),
                     "KOI8-R", hello},
        EncodingCase{"FirstMetaWins",
                     encoded("windows-1251", "<meta charset=\"windows-1251\"><meta charset=\"koi8-r\"><p>"),
                     "WINDOWS-1251", hello},
        EncodingCase{"ContentWithoutHttpEquivCountsForNothing",
                     "<meta content=\"text/html; charset=koi8-r\"><p>" + greeting, "UTF-8"},
        EncodingCase{"MetaInACommentCountsForNothing", "<!-- <meta charset=koi8-r> --><p>" + greeting, "UTF-8"},
        EncodingCase{"MetaInAnAttributeCountsForNothing",
                     "<p title=\"<meta charset=koi8-r>\">" + greeting, "UTF-8"},
        EncodingCase{"MetaPastTheFirst1024BytesCountsForNothing",
                     "<p>" + QByteArray(1024, 'x') + "<meta charset=koi8-r>" + greeting, "UTF-8"},
        EncodingCase{"Utf16NamedInsideTheDocumentMeansUtf8", "<meta charset=utf-16><p>" + greeting, "UTF-8"},
        EncodingCase{"UnknownEncodingCountsForNothing",
                     "<meta charset=utf-7><meta charset=x-unknown><p>" + greeting, "UTF-8"}),
    testsupport::CaseName());

// A byte that is invalid in UTF-8 and a Shift JIS lead byte with nothing after it each become one
// U+FFFD, EF BF BD in UTF-8. The literals are split before "b" because it is a hexadecimal digit
// and would be taken into the escape.
TEST(HtmlEncodings, BytesThatAreNotTheirEncodingBecomeReplacementCharacters) {
    EXPECT_EQ(common::html::utf8Document("<p>a\xFF" "b</p>", 100), QByteArray("<p>a\xEF\xBF\xBD" "b</p>"));
    EXPECT_EQ(common::html::utf8Document("<meta charset=shift_jis>\x82", 100),
              QByteArray("<meta charset=shift_jis>\xEF\xBF\xBD"));
    // Decoded past the limit, the document is refused.
    EXPECT_FALSE(common::html::utf8Document("<meta charset=windows-1251>" + QByteArray(60, '\xE9'), 100));
}

// Without a byte-order mark UTF-16 is read as UTF-8, as a browser reads it: every other byte a
// U+0000. The readers answer what that reading holds, never an empty document.
TEST(HtmlEncodings, Utf16WithoutAMarkIsNeverReadAsNothing) {
    for (const bool little : {true, false}) {
        // Dropping the first two bytes removes the mark that utf16 always writes.
        const QByteArray document = utf16("<p>Intro</p>", little).mid(2);
        const std::optional<QString> sanitized = common::HtmlSanitizer::sanitize(document);
        // A refusal passes, and so does any text holding the "I" of Intro; an answer without it
        // fails. The message may dereference the answer, since it is built only on failure, when
        // there is one.
        EXPECT_TRUE(!sanitized || sanitized->contains(u'I')) << sanitized->toStdString();
        const std::optional<QByteArray> copy = common::OfflineHtml::strip(document);
        EXPECT_TRUE(!copy || copy->contains('I')) << copy->toStdString();
    }
}

// Elements open at once, html and body included.
QByteArray nestedDocument(int depth) {
    // The html and body elements take two of the levels, so a depth of 5 gives three div elements.
    // The end tags are left out to keep all of them open at the "x"; depth must be at least 2.
    return "<html><body>" + QByteArray("<div>").repeated(depth - 2) + "x";
}

// Reduces a reader to whether it takes a document at all, so that the sanitizer and the stripper,
// with their different answers, can run through the same tests.
struct Reader {
    const char* name;
    bool (*reads)(const QByteArray&);
};

class HtmlReaders : public ::testing::TestWithParam<Reader> {};

// The limit is inclusive: a document exactly that deep is taken and one level more is refused. The
// third depth checks that the refusal holds well past the boundary and not just at it.
TEST_P(HtmlReaders, TakeTheSameDeepestNesting) {
    EXPECT_TRUE(GetParam().reads(nestedDocument(common::html::maximumDepth)));
    EXPECT_FALSE(GetParam().reads(nestedDocument(common::html::maximumDepth + 1)));
    EXPECT_FALSE(GetParam().reads(nestedDocument(common::html::maximumDepth + 100)));
}

// Numbered names keep the attributes distinct, as a repeated name would not add to what the parser
// keeps: a count of 2 gives a0="0" a1="1".
QByteArray elementWithAttributes(int count) {
    QByteArray element = "<p";
    for (int i = 0; i < count; ++i) element += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    return "<html><body>" + element + ">x</p></body></html>";
}

TEST_P(HtmlReaders, TakeTheSameMostAttributesOnOneElement) {
    EXPECT_TRUE(GetParam().reads(elementWithAttributes(common::html::maximumAttributes)));
    EXPECT_FALSE(GetParam().reads(elementWithAttributes(common::html::maximumAttributes + 1)));
}

// The helper rows pass no limits of their own, so they also show that the default ones leave room
// for documents right at the nesting and attribute limits.
INSTANTIATE_TEST_SUITE_P(
    Both, HtmlReaders,
    ::testing::Values(Reader{"Sanitizer",
                             [](const QByteArray& html) { return common::HtmlSanitizer::sanitize(html).has_value(); }},
                      Reader{"Stripper",
                             [](const QByteArray& html) { return common::OfflineHtml::strip(html).has_value(); }},
                      Reader{"SanitizerInItsHelper",
                             [](const QByteArray& html) {
                                 return common::HtmlReaderProcess::sanitize(html).has_value();
                             }},
                      Reader{"StripperInItsHelper",
                             [](const QByteArray& html) {
                                 return common::HtmlReaderProcess::strip(html).has_value();
                             }}),
    testsupport::CaseName());

// A U+0000 anywhere: libxml2 would end a name or a value there and read no further, without a
// word. Each reader keeps the words on both sides of it, or refuses the document.
struct NulCase {
    // The two halves of the markup around the NUL, named after the place it falls in: "<sp" and
    // "an>x</span>" put it inside a tag name.
    const char* name;
    QByteArray before;
    QByteArray after;
};

class HtmlNuls : public ::testing::TestWithParam<NulCase> {};

// A char rather than a string, so that appending it adds one zero byte; as a C string it would be
// empty.
constexpr char nul = '\0';

// A whole paragraph stands on each side of the NUL, so text lost before it and text lost after it
// are told apart.
TEST_P(HtmlNuls, NeitherReaderEndsTheDocumentThere) {
    const QByteArray document = "<html><body><p>Intro</p>" + GetParam().before + nul + GetParam().after +
                                "<p>Three weeks of work</p></body></html>";
    // A refusal turns into an empty text here and fails the first check, so for these rows both
    // readers have to take the document.
    for (const QString& read :
         {common::HtmlSanitizer::sanitize(document).value_or(QString()),
          QString::fromUtf8(common::OfflineHtml::strip(document).value_or(QByteArray()))}) {
        EXPECT_TRUE(read.contains(QStringLiteral("Intro"))) << read.toStdString();
        EXPECT_TRUE(read.contains(QStringLiteral("Three weeks of work"))) << read.toStdString();
        EXPECT_FALSE(read.contains(QChar(0))) << read.toStdString();
    }
}

// BetweenParagraphs leaves both halves empty, which puts the NUL directly between two paragraphs,
// outside any markup of its own.
INSTANTIATE_TEST_SUITE_P(
    Positions, HtmlNuls,
    ::testing::Values(NulCase{"Text", "<p>a", "b</p>"}, NulCase{"BetweenParagraphs", "", ""},
                      NulCase{"TagName", "<sp", "an>x</span>"}, NulCase{"AfterTagOpen", "<", "p>x</p>"},
                      NulCase{"AttributeName", "<p ti", "tle=\"t\">x</p>"},
                      NulCase{"QuotedValue", "<a href=\"https://example.org/a", "b\">x</a>"},
                      NulCase{"UnquotedValue", "<a href=https://example.org/a", "b>x</a>"},
                      NulCase{"EndTag", "<b>x</b", ">"}, NulCase{"Comment", "<!-- a", "b -->"},
                      NulCase{"ProcessingInstruction", "<?x a", "b?>"},
                      NulCase{"Meta", "<meta charset=\"utf", "-8\">"},
                      NulCase{"DocumentType", "<!DOCTYPE ht", "ml>"},
                      NulCase{"ScriptText", "<script>var a = 1;", "</script>"},
                      NulCase{"StyleText", "<style>p { color: red }", "</style>"}),
    testsupport::CaseName());

// The lengths are given because the literals hold NULs: the first is 13 bytes with two of them,
// the second 21 bytes of markup and one NUL.
TEST(HtmlNuls, BecomeReplacementCharactersBeforeTheParserSeesThem) {
    EXPECT_EQ(common::html::utf8Document(QByteArray("<p a\0b>c\0</p>", 13), 100),
              QByteArray("<p a\xEF\xBF\xBD"
                         "b>c\xEF\xBF\xBD</p>"));
    // So does one decoded from another encoding, and the limit counts the result.
    EXPECT_EQ(common::html::utf8Document(QByteArray("<meta charset=koi8-r>\0", 22), 100),
              QByteArray("<meta charset=koi8-r>\xEF\xBF\xBD"));
    // Forty NULs are under the limit as input, but at three bytes for each replacement they make
    // 120, past 100.
    EXPECT_FALSE(common::html::utf8Document(QByteArray(40, nul), 100));
}

// What libxml2 silently leaves unread is a stop like any other.
TEST(HtmlNuls, AParseThatEndsBeforeItsInputIsAStop) {
    common::html::initialize();
    // Hands the bytes to libxml2 directly, without utf8Document, which would have replaced the
    // NULs. The context has to stay alive until stoppedEarly has looked at where the parser ended.
    const auto stops = [](const QByteArray& document) {
        const common::html::Context context(htmlNewParserCtxt());
        const common::html::Document parsed(htmlCtxtReadMemory(context.get(), document.constData(),
                                                               int(document.size()), nullptr, "UTF-8",
                                                               common::html::parseOptions));
        return common::html::stoppedEarly(context.get());
    };
    // The explicit lengths, 36 and 17, cover the markup after the NUL. Without them the documents
    // would end at it and the parser would have nothing left to miss.
    EXPECT_TRUE(stops(QByteArray("<p>a</p><p title=\"x\0y\">b</p><p>c</p>", 36)));
    EXPECT_TRUE(stops(QByteArray("<p>a</p><\0p>c</p>", 17)));
    // A document cut off inside a comment is still read to its end.
    EXPECT_FALSE(stops("<p>a</p><p title=\"x\">b</p><!-- c"));
}

// Counts what the stream reader reports.
class CountingReader final : public common::html::StreamReader {
public:
    // Elements opened so far. Nothing here sets it back, so each reading that is to be counted
    // needs a fresh reader.
    int starts = 0;

private:
    void start(const QString&, const xmlChar**) override { ++starts; }
    void end(const QString&) override {}
    void text(const xmlChar*, int) override {}
};

// libxml2 looks through every open element for each end tag that matches none: the reading
// stops at the depth limit, whatever its caller does with what it reads.
TEST(HtmlStreamReader, StopsAtTheDepthLimit) {
    const int elements = 4000;
    const QByteArray deep = QByteArray("<b>").repeated(elements) + QByteArray("</x>").repeated(elements);
    CountingReader reader;
    EXPECT_FALSE(reader.read(deep));
    EXPECT_LE(reader.starts, common::html::maximumDepth);

    CountingReader within;
    EXPECT_TRUE(within.read(nestedDocument(common::html::maximumDepth)));
    // The html element, the body and the div elements add up to exactly the limit, and each must
    // have been reported.
    EXPECT_EQ(within.starts, common::html::maximumDepth);
}

using testsupport::parsedMostAttributes;

// Markup that could lead a scan astray, mostly placed before or inside a start tag whose
// attributes libxml2 does read.
struct ScanCase {
    const char* name;
    QByteArray document;
};

class AttributeScan : public ::testing::TestWithParam<ScanCase> {};

// Counting fewer than the parser would let a document past the limit; more only refuses it.
TEST_P(AttributeScan, NeverCountsFewerThanTheParserReads) {
    // The parser itself gives the number to compare with, so no row has to state one.
    const qsizetype parsed = parsedMostAttributes(GetParam().document);
    // Guards the next check: if libxml2 lost the tag it would report few attributes or none, and a
    // scan that missed the tag as well would still pass.
    EXPECT_GT(parsed, 3) << "the case must give the parser attributes to read";
    EXPECT_GE(common::html::mostAttributesOnOneElement(GetParam().document), parsed);
}

// In the rows named After, a scan still inside the earlier construct would miss the tag: in
// AfterScriptText the open quote in the script must not swallow the four attributes a b c d behind
// it. The rows with a NUL give their length, 13 and 14 bytes, so that the tag after it belongs to
// the document.
INSTANTIATE_TEST_SUITE_P(
    Tokenizer, AttributeScan,
    ::testing::Values(
        ScanCase{"Plain", "<p a=1 b='2' c=\"3\" d>x</p>"},
        ScanCase{"QuotedEndsOfTags", "<p a=\">\" b='>' c=\"<p>\" d e>x"},
        ScanCase{"UnquotedValuesWithMarkup", "<p a=<b b=</p c=<!-- d e>x"},
        ScanCase{"NoBlanksBetween", "<p a=\"1\"b=\"2\"c='3'd=4 e>x"},
        ScanCase{"NamesLongerThanTheParserReadsAtOnce",
                 "<p " + QByteArray(100, 'a') + QByteArray(100, 'b') + QByteArray(100, 'c') + QByteArray(50, 'd') +
                     " e>x"},
        ScanCase{"ElementNameLongerThanTheParserReadsAtOnce",
                 "<" + QByteArray(100, 'p') + QByteArray(100, 'q') + QByteArray(50, 'r') + " x y z>x"},
        ScanCase{"BogusNamesBetween", "<p 1a b -c d #e f g>x"},
        ScanCase{"AfterComments", "<!-- <x y=\" --><p a b c d>x<!--><p e f g h i><!---><p j k l m n o>"},
        ScanCase{"AfterAbruptComment", "<!-- a --!><p a b c d>"},
        ScanCase{"AfterBangThatIsNoComment", "<!x <p a b c d>"},
        ScanCase{"AfterQuestionMarkWithoutName", "<? <p a b c d>"},
        ScanCase{"AfterProcessingInstruction", "<?php x ?><p a b c d>"},
        ScanCase{"AfterScriptText", "<script>var s = '<p x=\"';</script><p a b c d>"},
        ScanCase{"AfterStyleEndInCapitals", "<style>p { }</STYLE ><p a b c d>"},
        ScanCase{"AfterEndTagWithQuotes", "</p a=\"><p a b c d>\">x"},
        ScanCase{"SelfClosedScript", "<script/><p a b c d>"},
        ScanCase{"CapitalsAndEntities", "<P A=&amp; B=&#62; C=&gt D>"},
        ScanCase{"AfterStyleEndedByAnotherEnd", "<style></head><p a b c d>"},
        ScanCase{"StyleTextHoldingOtherEnds",
                 "<p><style>x<b c=\"</p>\"><!--</script></style><p a b c d>"},
        ScanCase{"AfterNulInText", QByteArray("x\0<p a b c d>", 13)},
        ScanCase{"AfterControlAndNulInText", QByteArray("x\x01\0<p a b c d>", 14)}),
    testsupport::CaseName());

}  // namespace
