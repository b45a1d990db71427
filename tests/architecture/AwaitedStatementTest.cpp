// g++ 12 miscompiles three shapes in a statement that holds a co_await, wherever in the
// statement they stand: a lambda capturing by value, an aggregate built with braces (also for an
// aggregate parameter, also std::array{...}) or with parentheses, and the class-type temporary of a
// ?:. The copy is destroyed twice or read after its free (a shared string's count drops below its
// owners; a list of subjects is freed while the page still holds it). clang gets each right. A
// source scan cannot tell an aggregate from a class with constructors, nor a scalar ?: from a class
// one, so no braced list, no ?: and no declaration initialised in parentheses stands in such a
// statement: the value is named in a statement of its own, before or after the await. (A temporary
// built in parentheses, `Aggregate(co_await ...)`, reads like a call and is left to review.)
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The text with comments and string and character literals blanked, lines kept.
QString codeOnly(const QString& text) {
    QString out = text;
    const qsizetype size = text.size();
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
            const QString close = u')' + text.mid(i + 2, open - i - 2) + u'"';
            qsizetype end = text.indexOf(close, open);
            end = end < 0 ? size : end + close.size();
            blank(i, end);
            i = end;
        } else if (c == u'"' || (c == u'\'' && !(i > 0 && text[i - 1].isLetterOrNumber()))) {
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

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

qsizetype skipSpaceBack(const QString& code, qsizetype i) {
    while (i >= 0 && code[i].isSpace()) --i;
    return i;
}

// The word that ends at `i` (after blanks), and where it starts.
QString wordBefore(const QString& code, qsizetype i, qsizetype* from = nullptr) {
    i = skipSpaceBack(code, i);
    qsizetype begin = i;
    while (begin >= 0 && isWordChar(code[begin])) --begin;
    if (from) *from = begin + 1;
    return code.mid(begin + 1, i - begin);
}

bool opens(QChar c) {
    return c == u'(' || c == u'[' || c == u'{';
}

bool closes(QChar c) {
    return c == u')' || c == u']' || c == u'}';
}

// The bracket that closes the one opened at `open`; the code's end when none does.
qsizetype closerOf(const QString& code, qsizetype open) {
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        if (opens(code[i]))
            ++depth;
        else if (closes(code[i]) && --depth == 0)
            return i;
    }
    return code.size();
}

// The bracket that opens the one closed at `close`; -1 when none does.
qsizetype openerOf(const QString& code, qsizetype close) {
    int depth = 0;
    for (qsizetype i = close; i >= 0; --i) {
        if (closes(code[i]))
            ++depth;
        else if (opens(code[i]) && --depth == 0)
            return i;
    }
    return -1;
}

// What a `{` opens: a block of statements, a lambda's body (with the `[` of its captures), or a
// braced list that builds a value.
struct Brace {
    enum class Kind { Block, Lambda, List } kind;
    qsizetype captures = -1;
};

Brace braceAt(const QString& code, qsizetype open) {
    // Past what may stand between a parameter list and a body.
    static const QRegularExpression trailer(QStringLiteral(
        R"(([\)\]])\s*(?:(?:mutable|noexcept|const|override|final|constexpr)\b\s*)*(?:->[\w:<>,*&\s]*)?$)"));
    const qsizetype window = std::max<qsizetype>(0, open - 400);
    const QRegularExpressionMatch tail = trailer.match(code.mid(window, open - window));
    if (tail.hasMatch()) {
        const qsizetype bracket = window + tail.capturedStart(1);
        if (code[bracket] == u']') return {Brace::Kind::Lambda, openerOf(code, bracket)};
        const qsizetype parameters = openerOf(code, bracket);
        qsizetype before = skipSpaceBack(code, parameters - 1);
        if (before >= 0 && code[before] == u'>') {  // a generic lambda's template parameters
            int depth = 0;
            for (; before >= 0; --before) {
                if (code[before] == u'>')
                    ++depth;
                else if (code[before] == u'<' && --depth == 0)
                    break;
            }
            before = skipSpaceBack(code, before - 1);
        }
        if (before >= 0 && code[before] == u']') return {Brace::Kind::Lambda, openerOf(code, before)};
        if (wordBefore(code, parameters - 1) == QLatin1String("decltype")) return {Brace::Kind::List};
        return {Brace::Kind::Block};  // if, for, while, switch, catch, a function's definition
    }
    const qsizetype before = skipSpaceBack(code, open - 1);
    if (before < 0) return {Brace::Kind::Block};
    const QChar c = code[before];
    if (c == u';' || c == u'{' || c == u'}') return {Brace::Kind::Block};
    if (c == u':' && !(before > 0 && code[before - 1] == u':')) return {Brace::Kind::Block};  // a label
    static const QStringList blockWords{QStringLiteral("else"), QStringLiteral("do"), QStringLiteral("try")};
    if (blockWords.contains(wordBefore(code, before))) return {Brace::Kind::Block};
    return {Brace::Kind::List};
}

// Where the statement around `at` starts and ends: the ; or block around it, reaching past the
// brackets it stands in and over lambda bodies.
std::pair<qsizetype, qsizetype> statementAround(const QString& code, qsizetype at) {
    qsizetype start = 0;
    for (qsizetype i = at - 1; i >= 0; --i) {
        const QChar c = code[i];
        if (c == u';') {
            start = i + 1;
            break;
        }
        if (c == u')' || c == u']') {
            i = openerOf(code, i);
            if (i < 0) break;
        } else if (c == u'}') {
            const qsizetype open = openerOf(code, i);
            if (open < 0 || braceAt(code, open).kind == Brace::Kind::Block) {
                start = i + 1;
                break;
            }
            i = open;
        } else if (c == u'{' && braceAt(code, i).kind != Brace::Kind::List) {
            start = i + 1;
            break;
        }
    }
    qsizetype end = start;
    for (; end < code.size(); ++end) {
        const QChar c = code[end];
        if (c == u';' || closes(c)) break;
        if (c == u'{' && braceAt(code, end).kind == Brace::Kind::Block) break;
        if (opens(c)) end = closerOf(code, end);
    }
    return {start, end};
}

bool capturesByValue(const QString& captures) {
    for (QString capture : captures.split(u',')) {
        capture = capture.trimmed();
        if (!capture.isEmpty() && capture != QLatin1String("this") && !capture.startsWith(u'&')) return true;
    }
    return false;
}

// "path:line: ..." for each shape g++ 12 gets wrong in a statement of `text` that holds a co_await.
QStringList awaitedStatementProblems(const QString& path, const QString& text) {
    static const QRegularExpression await(QStringLiteral(R"(\bco_await\b)"));
    // `Type name(...)`: an aggregate may be built so too, and a scan cannot tell it from a constructor.
    static const QRegularExpression parenthesisedDeclaration(QStringLiteral(
        R"(^\s*(?:(?:const|static|constexpr)\s+)*([A-Za-z_][\w:]*)(?:<[^;(){}]*>)?[\s*&]+([A-Za-z_]\w*)\s*\()"));
    static const QStringList notTypes{QStringLiteral("return"),   QStringLiteral("co_return"),
                                      QStringLiteral("co_await"), QStringLiteral("co_yield"),
                                      QStringLiteral("throw"),    QStringLiteral("else"),
                                      QStringLiteral("case"),     QStringLiteral("delete"),
                                      QStringLiteral("new"),      QStringLiteral("goto")};
    const QString code = codeOnly(text);
    QStringList problems;
    const auto report = [&](qsizetype offset, const QString& what) {
        problems << QStringLiteral(
                        "%1:%2: %3 in a statement that holds a co_await; name the value in a "
                        "statement of its own")
                        .arg(path)
                        .arg(code.left(offset).count(u'\n') + 1)
                        .arg(what);
    };
    QSet<qsizetype> checked;  // statements, by where they start
    for (const QRegularExpressionMatch& at : await.globalMatch(code)) {
        const auto [start, end] = statementAround(code, at.capturedStart());
        if (checked.contains(start)) continue;
        checked.insert(start);
        const QRegularExpressionMatch declared = parenthesisedDeclaration.match(code.mid(start, end - start));
        if (declared.hasMatch() && !notTypes.contains(declared.captured(1))) {
            report(start + declared.capturedStart(2),
                   QStringLiteral("a declaration initialised in parentheses"));
        }
        for (qsizetype i = start; i < end; ++i) {
            const QChar c = code[i];
            if (c == u'?') {
                report(i, QStringLiteral("a ?: conditional"));
            } else if (c == u'{') {
                const Brace brace = braceAt(code, i);
                if (brace.kind == Brace::Kind::List) {
                    report(i, QStringLiteral("a braced initialiser"));
                    continue;  // and what stands inside it
                }
                if (brace.kind == Brace::Kind::Lambda && brace.captures >= 0) {
                    const qsizetype close = closerOf(code, brace.captures);
                    const QString captures = code.mid(brace.captures + 1, close - brace.captures - 1);
                    if (capturesByValue(captures)) {
                        report(brace.captures,
                               QStringLiteral("a lambda capturing [%1]").arg(captures.simplified()));
                    }
                }
                i = closerOf(code, i);  // a lambda's body holds statements of its own
            }
        }
    }
    return problems;
}

TEST(AwaitedStatements, NoneInTheSourcesHoldsAShapeGccGetsWrong) {
    const QString root = QStringLiteral(ORVANTA_SOURCE_DIR "/src");
    QStringList problems;
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        problems << awaitedStatementProblems(file.fileName().mid(root.size() + 1),
                                             QString::fromUtf8(file.readAll()));
        ++files;
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

struct Snippet {
    const char* name;
    const char* code;
    int expected;  // problems reported
};

TEST(AwaitedStatements, FindsEachFaultyShapeAnywhereInTheStatementOfAnAwait) {
    const std::vector<Snippet> table{
        // Lambdas capturing by value.
        {"captured string", "co_await call([key = std::move(key)] { return send(key); }, busy);", 1},
        {"on a later line", "co_await call(\n  first,\n  [value](int n) mutable -> Task { co_return; });", 1},
        {"copy of everything", "co_await call([=] { send(key); });", 1},
        {"outside the awaited call", "send([value] { return 1; }(), co_await count());", 1},
        {"this and references", "co_await call([this, &key] { send(key); }, [] { return 1; });", 0},
        {"named before", "auto request = [key] { send(key); };\nco_await call(std::move(request));", 0},
        {"after the statement", "co_await call(request); later([key] { send(key); });", 0},
        // Braced lists: aggregates, std::array, lists for a parameter, designated members.
        {"around the await", "bootstrap.review = Envelope{co_await reviewProgress()};", 1},
        {"returned around the await", "co_return Envelope{co_await reviewProgress()};", 1},
        {"declared with braces", "Envelope envelope{co_await reviewProgress()};", 1},
        {"beside the await", "use(Envelope{subjects}, co_await count());", 1},
        {"before the await", "total = Envelope{subjects}.size() + co_await count();", 1},
        {"an awaited argument", "co_await send(Options{.retry = true});", 1},
        {"a list for a parameter", "use({subjects}, co_await count());", 1},
        {"an empty list", "co_await request(path, {});", 1},
        {"std::array", "const auto both = std::array{co_await first(), second};", 1},
        {"nested lists", "co_await send(Outer{Inner{value}});", 2},
        {"named after the await",
         "auto review = co_await reviewProgress();\nbootstrap.review = Envelope{std::move(review)};", 0},
        {"named before the await", "Envelope envelope{subjects};\nco_await send(std::move(envelope));", 0},
        // Parentheses that may build an aggregate.
        {"a declaration", "const Envelope envelope(co_await reviewProgress());", 1},
        {"a declaration beside the await", "Envelope envelope(subjects, co_await count());", 1},
        {"a template's declaration", "std::optional<Reply> reply(co_await fetch());", 1},
        {"calls", "co_return join(co_await lines(), region);\nelse co_await send(value);", 0},
        {"an assignment", "reply = co_await fetch(value);\nconst auto reply = make(co_await fetch());", 0},
        // Conditionals.
        {"between two awaits", "Reply reply = flag ? co_await first() : co_await second();", 1},
        {"between two tasks", "Reply reply = co_await (flag ? first() : second());", 1},
        {"a conditional beside the await", "send(flag ? one : other, co_await count());", 1},
        {"chosen before", "Task<Reply> task = flag ? first() : second();\nco_await std::move(task);", 0},
        // What ends a statement.
        {"an if's body", "if (co_await ready()) {\n  Reply reply{value};\n  use(flag ? reply : other);\n}",
         0},
        {"a range for's body", "for (const auto& item : co_await list()) { use(Envelope{item}); }", 0},
        {"a try block", "try { co_await send(value); } catch (...) { reply = Reply{}; }", 0},
        {"a block before", "if (flag) { reply = Reply{value}; }\nco_await send(reply);", 0},
        {"a lambda statement before", "connect(a, b, [value] { use(value); });\nco_await send(a);", 0},
        {"a case label", "switch (kind) {\ncase 1: co_await send(value); break;\n}", 0},
        {"a coroutine's body", "QCoro::Task<> Page::load() const {\n  co_await send(value);\n}", 0},
        {"a lambda's own statements",
         "co_await call([this]() -> Task<int> { const Reply reply{read()}; co_return flag ? 1 : 0; });", 0},
        {"an await in a lambda's statement",
         "co_await call([this]() -> Task<Reply> { co_return Reply{co_await fetch()}; });", 1},
        // Not code.
        {"in a comment", "// co_await call([key] { send(key); });\nco_await call(request);", 0},
        {"in a string", "co_await call(QStringLiteral(\"[key] {? x : y}\"));", 0},
        {"subscript", "co_await call(values[index]);", 0},
        {"a generic lambda", "co_await call([value]<typename T>(T n) { use(n); });", 1},
    };
    for (const Snippet& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(awaitedStatementProblems(QStringLiteral("a.cpp"), QString::fromUtf8(row.code)).size(),
                  row.expected);
    }
}

TEST(AwaitedStatements, NamesTheFileTheLineAndTheShape) {
    const QString code = QStringLiteral(
        "x;\n\nco_await call([key] {});\nreply = Reply{co_await fetch()};\nr = a ?\n b : co_await c();");
    EXPECT_EQ(awaitedStatementProblems(QStringLiteral("a.cpp"), code),
              (QStringList{
                  QStringLiteral("a.cpp:3: a lambda capturing [key] in a statement that holds a co_await; "
                                 "name the value in a statement of its own"),
                  QStringLiteral("a.cpp:4: a braced initialiser in a statement that holds a co_await; "
                                 "name the value in a statement of its own"),
                  QStringLiteral("a.cpp:5: a ?: conditional in a statement that holds a co_await; "
                                 "name the value in a statement of its own"),
              }));
}

}  // namespace
