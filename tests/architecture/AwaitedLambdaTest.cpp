// No capturing lambda is written inside a co_await expression: g++ 12 destroys such a lambda
// twice, so what it captured is released once too often (a shared string's count drops below
// its owners, and the string is freed while a widget still holds it).
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace {

// The text with comments and string and character literals blanked, lines kept.
QString codeOnly(const QString& text) {
    // Blanking overwrites characters in a copy of the same length, so an offset or line number
    // found in the result also holds for the source text. The scan itself reads the untouched
    // `text`.
    QString out = text;
    const qsizetype size = text.size();
    // The upper bound is clamped to the text, so callers may pass an end beyond it, as happens
    // with an unclosed literal.
    const auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to && i < size; ++i) {
            if (out[i] != u'\n') out[i] = u' ';
        }
    };
    for (qsizetype i = 0; i < size;) {
        const QChar c = text[i];
        if (c == u'/' && i + 1 < size && text[i + 1] == u'/') {
            qsizetype end = text.indexOf(u'\n', i);
            if (end < 0) end = size;
            blank(i, end);
            i = end;
        } else if (c == u'/' && i + 1 < size && text[i + 1] == u'*') {
            qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            end = end < 0 ? size : end + 2;
            blank(i, end);
            i = end;
        } else if (c == u'R' && i + 1 < size && text[i + 1] == u'"') {
            const qsizetype open = text.indexOf(u'(', i + 2);
            if (open < 0) break;
            // A raw string ends only at its own delimiter: for R"x(a)x" the closing text is )x",
            // so quotes and backslashes inside it mean nothing.
            const QString close = u')' + text.mid(i + 2, open - i - 2) + u'"';
            qsizetype end = text.indexOf(close, open);
            end = end < 0 ? size : end + close.size();
            blank(i, end);
            i = end;
        } else if (c == u'"' || (c == u'\'' && !(i > 0 && text[i - 1].isLetterOrNumber()))) {
            // An apostrophe right after a letter or digit does not get here, so the separator in
            // 1'000 opens no literal. A backslash steps over two characters, which keeps \" from
            // ending the string, and a line's end stops an unclosed literal.
            qsizetype end = i + 1;
            while (end < size && text[end] != c && text[end] != u'\n') end += text[end] == u'\\' ? 2 : 1;
            blank(i, end + 1);
            i = end + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The expression after the co_await at `from`: up to the `;` that ends it or the bracket that
// closes around it.
QString awaitedExpression(const QString& code, qsizetype from) {
    // Depth counts only brackets opened after the await. In `if (co_await g(x))` the inner pair
    // returns to 0 and the last bracket makes it -1, which yields ` g(x)`.
    int depth = 0;
    for (qsizetype i = from; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}') {
            if (--depth < 0) return code.mid(from, i - from);
        } else if (c == u';' && depth == 0) {
            // A `;` at a greater depth belongs to a lambda's body and must not cut the expression
            // short.
            return code.mid(from, i - from);
        }
    }
    return code.mid(from);
}

// True if at least one capture is neither `this` nor starts with `&`. So `this, &key` gives false,
// while `=`, `key` and `key = std::move(key)` give true.
bool capturesByValue(const QString& captures) {
    for (QString capture : captures.split(u',')) {
        capture = capture.trimmed();
        if (!capture.isEmpty() && capture != QLatin1String("this") && !capture.startsWith(u'&')) return true;
    }
    return false;
}

// "path:line: ..." for each capturing lambda inside a co_await expression of `text`.
QStringList awaitedLambdas(const QString& path, const QString& text) {
    static const QRegularExpression await(QStringLiteral(R"(\bco_await\b)"));
    // Group 1 is the capture list. Parameters, `mutable` and a return type are optional, but a `{`
    // must follow, which is what keeps a subscript such as `values[index]` from matching.
    static const QRegularExpression lambda(
        QStringLiteral(R"(\[([^\[\]]*)\]\s*(\([^()]*\))?\s*(mutable\s*)?(->[^{;]*)?\{)"));
    const QString code = codeOnly(text);
    QStringList problems;
    for (const QRegularExpressionMatch& at : await.globalMatch(code)) {
        const QString expression = awaitedExpression(code, at.capturedEnd());
        for (const QRegularExpressionMatch& found : lambda.globalMatch(expression)) {
            if (!capturesByValue(found.captured(1))) continue;
            // The match position counts from the start of the expression, which begins where the
            // await ends; adding the two gives the offset in the whole file, from which the line
            // is counted.
            const qsizetype offset = at.capturedEnd() + found.capturedStart();
            problems << QStringLiteral(
                            "%1:%2: a lambda capturing [%3] inside a co_await; name it before the await")
                            .arg(path)
                            .arg(code.left(offset).count(u'\n') + 1)
                            .arg(found.captured(1).simplified());
        }
    }
    return problems;
}

TEST(AwaitedLambdas, NoneInTheSources) {
    const QString root = QStringLiteral(ORVANTA_SOURCE_DIR "/src");
    QStringList problems;
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        // Cutting the root and its slash leaves paths relative to the source directory in the
        // report.
        problems << awaitedLambdas(file.fileName().mid(root.size() + 1), QString::fromUtf8(file.readAll()));
        ++files;
    }
    // Without a minimum count, a wrong root directory would scan nothing and the test would still
    // pass.
    EXPECT_GT(files, 100);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

struct Snippet {
    const char* name;
    const char* code;
    int expected;  // problems reported
};

// Rows expecting 0 matter as much as the others: they hold the scan back from reporting reference
// captures, lambdas outside the awaited expression, and text in comments or strings.
TEST(AwaitedLambdas, FindsCapturingLambdasOfTheAwaitedExpressionOnly) {
    const std::vector<Snippet> table{
        {"captured string", "co_await call([key = std::move(key)] { return send(key); }, busy);", 1},
        {"on a later line", "co_await call(\n  first,\n  [value](int n) mutable -> Task { co_return; });", 1},
        {"copy of everything", "co_await call([=] { send(key); });", 1},
        {"this and references", "co_await call([this, &key] { send(key); }, [] { return 1; });", 0},
        {"named before", "auto request = [key] { send(key); };\nco_await call(std::move(request));", 0},
        {"after the statement", "co_await call(request); later([key] { send(key); });", 0},
        {"in a comment", "// co_await call([key] { send(key); });\nco_await call(request);", 0},
        {"in a string", "co_await call(QStringLiteral(\"[key] {\"));", 0},
        {"subscript", "co_await call(values[index]);", 0},
    };
    for (const Snippet& row : table) {
        // Puts the row's name into a failure message, since all rows share one expectation.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(awaitedLambdas(QStringLiteral("a.cpp"), QString::fromUtf8(row.code)).size(), row.expected);
    }
    EXPECT_EQ(awaitedLambdas(QStringLiteral("a.cpp"), QStringLiteral("x;\n\nco_await call([key] {});")),
              QStringList{QStringLiteral(
                  "a.cpp:3: a lambda capturing [key] inside a co_await; name it before the await")});
}

}  // namespace
