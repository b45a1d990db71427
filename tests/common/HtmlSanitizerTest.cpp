// Converted documents reach the app's own page, so what they may carry is what the allow-lists
// name: a table of hostile documents and of the formatting that must survive.
#include "common/HtmlSanitizer.h"

#include "CaseName.h"

#include <gtest/gtest.h>

namespace {

// Runs documents through common::HtmlSanitizer::sanitize and compares the returned HTML text
// exactly, or checks that nothing is returned. A table row holds a name, the input and the
// expected output; one parameterized body serves two tables, one of input that must lose something
// and one mostly of formatting that must survive. The remaining tests build large documents in
// code, because they probe size, nesting depth and repetition, and they rely on the limits that
// HtmlSanitizer publishes as constants. An empty optional means the whole document was refused,
// which differs from an empty string, the valid result for empty input.
struct SanitizerCase {
    // Becomes part of the test's name through CaseName(), so it has to be unique within its table
    // and hold only letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* name;
    // Converted to a QByteArray up to the first zero byte, so a row cannot carry an embedded NUL.
    const char* html;
    // The complete output, compared byte for byte: attribute order, the blank after each colon and
    // the entity spelling all count.
    const char* expected;
};

class HtmlSanitizerDocuments : public ::testing::TestWithParam<SanitizerCase> {};

// A refusal ends the case before the optional is dereferenced. Every row therefore demands a
// value, even the one with empty input.
TEST_P(HtmlSanitizerDocuments, KeepOnlyWhatTheAllowListsName) {
    const std::optional<QString> sanitized = common::HtmlSanitizer::sanitize(QByteArray(GetParam().html));
    ASSERT_TRUE(sanitized.has_value());
    EXPECT_EQ(sanitized->toStdString(), GetParam().expected);
}

// Some elements vanish with their content, others lose only their tag: in the form case the
// button's and textarea's text is gone, while "text" directly inside the form stays, giving
// "textafter". Attribute values are judged after entities are decoded, so "&#106;&#x61;vascript:"
// counts as javascript:. In the layout case the single-quoted rowspan value is 2" onclick="x,
// which is no plain word, so the attribute goes and colspan="2" stays. In the style case the color
// containing a backslash is dropped and does not replace the earlier red.
INSTANTIATE_TEST_SUITE_P(
    Hostile, HtmlSanitizerDocuments,
    ::testing::Values(
        SanitizerCase{"ScriptElement", "<p>a<script>alert(1)</script>b</p>", "<p>ab</p>"},
        SanitizerCase{"ScriptInHeadAndBody",
                      "<html><head><script>x()</script></head><body><script "
                      "src=//e.test/x.js></script>ok</body></html>",
                      "ok"},
        SanitizerCase{"EventAttributes", "<p onclick=\"x()\" OnMouseOver=x onfocus='y'>t</p>", "<p>t</p>"},
        SanitizerCase{"BodyEventAttribute", "<body onload=\"x()\"><p>t</p></body>", "<p>t</p>"},
        SanitizerCase{"JavascriptLink", "<a href=\"javascript:alert(1)\">l</a>", "<a>l</a>"},
        SanitizerCase{"JavascriptLinkInCapitalsWithBlanks", "<a href=\" \x01JaVaScRiPt:alert(1)\">l</a>",
                      "<a>l</a>"},
        SanitizerCase{"JavascriptLinkSplitByTab", "<a href=\"java&#x09;script:alert(1)\">l</a>", "<a>l</a>"},
        SanitizerCase{"JavascriptLinkSplitByNewLine", "<a href=\"java\nscript:alert(1)\">l</a>", "<a>l</a>"},
        SanitizerCase{"JavascriptLinkAsEntities", "<a href=\"&#106;&#x61;vascript:alert(1)\">l</a>",
                      "<a>l</a>"},
        SanitizerCase{"VbscriptLink", "<a href=\"vbscript:msgbox(1)\">l</a>", "<a>l</a>"},
        SanitizerCase{"DataLink", "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">l</a>", "<a>l</a>"},
        SanitizerCase{"FileLink", "<a href=\"file:///etc/passwd\">l</a>", "<a>l</a>"},
        SanitizerCase{
            "FramesObjectsAndForms",
            "<iframe src=x>hidden</iframe><object data=x>o</object><applet>a</applet>"
            "<form action=https://e.test><input value=v><button>b</button><textarea>t</textarea>text</form>"
            "<embed src=x>after",
            "textafter"},
        SanitizerCase{
            "StyleElementAndDangerousDeclarations",
            "<style>p { color: red }</style><p style=\"color: red; background-image: url(javascript:x); "
            "width: expression(alert(1)); font-weight: bold; color: \\72 ed\">s</p>",
            "<p style=\"color: red; font-weight: bold\">s</p>"},
        SanitizerCase{"SvgAndMath",
                      "<svg onload=alert(1)><script>x</script><a href=x>s</a></svg><math><mi>m</mi></math>ok",
                      "ok"},
        SanitizerCase{"ImagesOfAnyCase",
                      "<p>a<IMG SRC=x ONERROR=alert(1)>b<img src=\"data:image/png;base64,AA\">c</p>",
                      "<p>abc</p>"},
        SanitizerCase{"CommentsHideNothing", "<p>a<!-- <script>x()</script> -->b</p>", "<p>ab</p>"},
        SanitizerCase{
            "MetaRefreshAndBase",
            "<head><meta http-equiv=\"refresh\" content=\"0;url=javascript:x\"><base href=\"javascript:x\">"
            "<link rel=stylesheet href=x.css></head><p>t</p>",
            "<p>t</p>"},
        SanitizerCase{"IdsAndNamesCannotClobberThePage", "<p id=\"config\" name=\"x\" title=\"t\">x</p>",
                      "<p title=\"t\">x</p>"},
        SanitizerCase{"AttributeValueCannotBreakOut", "<p title='x\" onclick=\"y'>t</p>",
                      "<p title=\"x&quot; onclick=&quot;y\">t</p>"},
        SanitizerCase{
            "LayoutAttributesArePlainWordsOnly",
            "<table border=1 onclick=x><tr><td colspan=\"2\" rowspan='2\" onclick=\"x'>c</td></tr></table>",
            "<table><tr><td colspan=\"2\">c</td></tr></table>"},
        SanitizerCase{"TextIsEscaped", "<p>1 &lt; 2 &amp; &quot;q&quot; &gt; 0</p>",
                      "<p>1 &lt; 2 &amp; \"q\" &gt; 0</p>"},
        SanitizerCase{"TemplateAndNoscript", "<template><p>t</p></template><noscript><p>n</p></noscript>ok",
                      "ok"}),
    testsupport::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Kept, HtmlSanitizerDocuments,
    ::testing::Values(
        SanitizerCase{"SafeLinks",
                      "<a href=\"https://e.test/?a=1&amp;b=&quot;2&quot;\">w</a><a href=\"#part2\">i</a>"
                      "<a href=\"mailto:teacher@e.test\">m</a><a href=\"notes/2.html\">r</a>",
                      "<a href=\"https://e.test/?a=1&amp;b=&quot;2&quot;\">w</a><a href=\"#part2\">i</a>"
                      "<a href=\"mailto:teacher@e.test\">m</a><a href=\"notes/2.html\">r</a>"},
        SanitizerCase{"StructureAndInlineFormatting",
                      "<h1>T</h1><p>a <b>b</b> <i>i</i> <u>u</u> x<sub>2</sub></p><ul><li>one</li></ul>"
                      "<ol start=\"3\"><li>three</li></ol><blockquote>q</blockquote><hr><p>l1<br>l2</p>",
                      "<h1>T</h1><p>a <b>b</b> <i>i</i> <u>u</u> x<sub>2</sub></p><ul><li>one</li></ul>"
                      "<ol start=\"3\"><li>three</li></ol><blockquote>q</blockquote><hr><p>l1<br>l2</p>"},
        SanitizerCase{"UnknownElementsGiveUpOnlyTheirTag",
                      "<font color=red><center>c</center></font><my-widget>x</my-widget>", "cx"},
        SanitizerCase{
            "ClassRulesBecomeStyles",
            "<html><head><style>/* ODF */ .P1 { font-size:24pt; font-weight:bold; text-align:left ! "
            "important; }"
            " .T1, .T2 { font-style:italic; behavior: url(x.htc) } p.X { color: red } .T3 { color: "
            "red }</style></head><body dir=\"ltr\"><h1 class=\"P1\">H</h1><p>a <span class=\"T1 T3\" "
            "style=\"color: blue\">b</span> <span class=\"X\">c</span></p></body></html>",
            "<h1 style=\"font-weight: bold; text-align: left ! important\">H</h1><p>a <span "
            "style=\"font-style: italic; color: blue\">b</span> <span>c</span></p>"},
        SanitizerCase{"UnclosedTagsAreClosed", "<p>a<b>b", "<p>a<b>b</b></p>"},
        SanitizerCase{"MisnestedEndsStayNested", "<b><i>x</b>y</i><p>a<span>b</p>c</span></spam>",
                      "<b><i>x</i></b>y<p>a<span>b</span></p>c"},
        SanitizerCase{"SelfClosedSpansOfXhtml", "<h1><a id=\"a__H\"><span/></a>H</h1>",
                      "<h1><a><span></span></a>H</h1>"},
        SanitizerCase{"CommentsInStyleSheets",
                      "<style>/* a */.A { color: red }/**/.B/* b */{ font-style: italic }/* c .C { color: blue }"
                      "</style><b class=\"A B C\">x</b>",
                      "<b style=\"color: red; font-style: italic\">x</b>"},
        SanitizerCase{"Empty", "", ""}),
    testsupport::CaseName());

// A sheet that repeats one class rule thousands of times, and elements that name the class
// hundreds of times over: each element still gets one declaration per property.
TEST(HtmlSanitizerLimits, RepeatedClassRulesDoNotMultiplyTheDocument) {
    QByteArray html = "<html><head><style>";
    // Every rule sets a different color, from #100000 to #104999, so the output reveals which one
    // won.
    for (int i = 0; i < 5000; ++i)
        html += ".c { color: #" + QByteArray::number(100000 + i) + "; font-weight: bold }\n";
    html += "</style></head><body>";
    // Applying each rule for each mention would mean 200 × 5000 × 400 spans, or 400 million rule
    // applications.
    const QByteArray classes = QByteArray("c ").repeated(200);
    for (int i = 0; i < 400; ++i) html += "<span class=\"" + classes + "\">x</span>";
    html += "</body></html>";
    const std::optional<QString> sanitized = common::HtmlSanitizer::sanitize(html);
    ASSERT_TRUE(sanitized.has_value());
    // The input is about 374 KB and the expected output about 22 KB, so this bound fails only if
    // declarations pile up.
    EXPECT_LE(sanitized->size(), html.size());
    EXPECT_TRUE(
        sanitized->startsWith(QStringLiteral("<span style=\"color: #104999; font-weight: bold\">x</span>")))
        << sanitized->left(200).toStdString();
}

// Refusal means no value at all, never a shortened document. The output limit needs its own check
// because a small input can expand: one class rule is copied into each element that names it.
TEST(HtmlSanitizerLimits, DocumentsPastEitherLimitAreRefusedWhole) {
    // Past the input limit nothing is parsed.
    EXPECT_FALSE(
        common::HtmlSanitizer::sanitize(QByteArray(common::HtmlSanitizer::maximumInputBytes + 1, 'a'))
            .has_value());
    // Short elements that each carry every allowed property at its longest value.
    const QByteArray value = QByteArray("a").repeated(common::HtmlSanitizer::maximumStyleValueLength);
    // Eight different properties are needed, since a repeated one would collapse into a single
    // declaration.
    QByteArray html = "<style>.c { font-weight: " + value + "; font-style: " + value +
                      "; text-decoration: " + value + "; text-decoration-line: " + value +
                      "; text-align: " + value + "; vertical-align: " + value + "; color: " + value +
                      "; background-color: " + value + "; }</style>";
    // A lower bound of what one element writes: eight values and their separators.
    const qsizetype perElement = 8 * (value.size() + 2);
    // The division rounds down, and the 1000 extra elements carry the total past the limit. Tags
    // and property names are not counted in perElement, so the real output is larger still.
    const qsizetype elements = common::HtmlSanitizer::maximumOutputCharacters / perElement + 1000;
    html += QByteArray("<b class=c></b>").repeated(elements);
    // Keeps the next check honest: were the input itself too long, the refusal would say nothing
    // about the output limit.
    ASSERT_LT(html.size(), common::HtmlSanitizer::maximumInputBytes);
    EXPECT_FALSE(common::HtmlSanitizer::sanitize(html).has_value());
    // One value over the longest allowed is dropped.
    EXPECT_EQ(common::HtmlSanitizer::sanitize("<b style=\"color: " + value + "a; font-style: italic\">x</b>"),
              QStringLiteral("<b style=\"font-style: italic\">x</b>"));
}

// A parser that stops early can leave a tree that looks complete, so each document ends with a
// "bottom" paragraph whose loss would expose a cut.
TEST(HtmlSanitizerLimits, ADocumentNestedPastTheParsersDepthIsRefusedNotCutOff) {
    // 300 levels: past the depth libxml2's tree builder stops at, with text after the deepest.
    const QByteArray deep = "<p>top</p>" + QByteArray("<div>").repeated(300) + "<p>bottom</p>";
    // The leading "top" paragraph would still be there in a truncated tree, so a result holding
    // only that part must not be returned.
    EXPECT_FALSE(common::HtmlSanitizer::sanitize(deep).has_value());
    // Well within it, everything comes through.
    const std::optional<QString> nested =
        common::HtmlSanitizer::sanitize(QByteArray("<div>").repeated(200) + "<p>bottom</p>");
    // The 200 div elements are never closed in the input, so this also covers deep nesting that is
    // closed implicitly.
    ASSERT_TRUE(nested.has_value());
    EXPECT_TRUE(nested->contains(QStringLiteral("<p>bottom</p>")));
    // Text past libxml2's size limit for one text node (10 MB) is refused too.
    const QByteArray longText = "<p>" + QByteArray(11 * 1000 * 1000, 'a') + "</p><p>bottom</p>";
    const std::optional<QString> whole = common::HtmlSanitizer::sanitize(longText);
    // Both outcomes pass, refusal or a complete document. What fails is a result that lacks the
    // paragraph after the 11,000,000 characters. The test for an empty optional comes first, so
    // the dereference is reached only with a value.
    EXPECT_TRUE(!whole || whole->endsWith(QStringLiteral("<p>bottom</p>")));
}

}  // namespace
