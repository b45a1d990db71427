#include "common/HtmlSanitizer.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include "common/HtmlParsing.h"

#include <libxml/parser.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace common {

namespace {

using Names = QSet<QString>;

// Written out, with the attributes below.
const Names& allowedElements() {
    static const Names names{
        QStringLiteral("a"),          QStringLiteral("abbr"),   QStringLiteral("b"),
        QStringLiteral("blockquote"), QStringLiteral("br"),     QStringLiteral("caption"),
        QStringLiteral("cite"),       QStringLiteral("code"),   QStringLiteral("col"),
        QStringLiteral("colgroup"),   QStringLiteral("dd"),     QStringLiteral("del"),
        QStringLiteral("div"),        QStringLiteral("dl"),     QStringLiteral("dt"),
        QStringLiteral("em"),         QStringLiteral("h1"),     QStringLiteral("h2"),
        QStringLiteral("h3"),         QStringLiteral("h4"),     QStringLiteral("h5"),
        QStringLiteral("h6"),         QStringLiteral("hr"),     QStringLiteral("i"),
        QStringLiteral("ins"),        QStringLiteral("li"),     QStringLiteral("mark"),
        QStringLiteral("ol"),         QStringLiteral("p"),      QStringLiteral("pre"),
        QStringLiteral("q"),          QStringLiteral("s"),      QStringLiteral("small"),
        QStringLiteral("span"),       QStringLiteral("strike"), QStringLiteral("strong"),
        QStringLiteral("sub"),        QStringLiteral("sup"),    QStringLiteral("table"),
        QStringLiteral("tbody"),      QStringLiteral("td"),     QStringLiteral("tfoot"),
        QStringLiteral("th"),         QStringLiteral("thead"),  QStringLiteral("tr"),
        QStringLiteral("u"),          QStringLiteral("ul"),
    };
    return names;
}

const Names& voidElements() {
    static const Names names{QStringLiteral("br"), QStringLiteral("hr"), QStringLiteral("col")};
    return names;
}

// Dropped with everything inside. Any other element not allowed gives up only its tag; so does
// "embed", which has no content of its own but swallows what follows it in libxml2's parser.
const Names& droppedElements() {
    static const Names names{
        QStringLiteral("script"),   QStringLiteral("style"),     QStringLiteral("iframe"),
        QStringLiteral("frame"),    QStringLiteral("frameset"),  QStringLiteral("object"),
        QStringLiteral("applet"),   QStringLiteral("param"),     QStringLiteral("noscript"),
        QStringLiteral("noembed"),  QStringLiteral("noframes"),  QStringLiteral("template"),
        QStringLiteral("head"),     QStringLiteral("title"),     QStringLiteral("meta"),
        QStringLiteral("link"),     QStringLiteral("base"),      QStringLiteral("svg"),
        QStringLiteral("math"),     QStringLiteral("img"),       QStringLiteral("image"),
        QStringLiteral("picture"),  QStringLiteral("video"),     QStringLiteral("audio"),
        QStringLiteral("source"),   QStringLiteral("track"),     QStringLiteral("canvas"),
        QStringLiteral("map"),      QStringLiteral("area"),      QStringLiteral("input"),
        QStringLiteral("button"),   QStringLiteral("select"),    QStringLiteral("option"),
        QStringLiteral("optgroup"), QStringLiteral("textarea"),  QStringLiteral("datalist"),
        QStringLiteral("keygen"),   QStringLiteral("output"),    QStringLiteral("xml"),
        QStringLiteral("xmp"),      QStringLiteral("plaintext"),
    };
    return names;
}

// Attributes per element, beyond the global ones; all hold plain words or numbers.
const QHash<QString, Names>& elementAttributes() {
    static const QHash<QString, Names> attributes{
        {QStringLiteral("ol"), {QStringLiteral("start"), QStringLiteral("type")}},
        {QStringLiteral("li"), {QStringLiteral("value")}},
        {QStringLiteral("td"),
         {QStringLiteral("colspan"), QStringLiteral("rowspan"), QStringLiteral("align"),
          QStringLiteral("valign")}},
        {QStringLiteral("th"),
         {QStringLiteral("colspan"), QStringLiteral("rowspan"), QStringLiteral("align"),
          QStringLiteral("valign")}},
        {QStringLiteral("tr"), {QStringLiteral("align"), QStringLiteral("valign")}},
        {QStringLiteral("col"), {QStringLiteral("span")}},
        {QStringLiteral("colgroup"), {QStringLiteral("span")}},
        {QStringLiteral("p"), {QStringLiteral("align")}},
        {QStringLiteral("div"), {QStringLiteral("align")}},
    };
    return attributes;
}

const Names& styleProperties() {
    static const Names names{
        QStringLiteral("font-weight"),     QStringLiteral("font-style"),
        QStringLiteral("text-decoration"), QStringLiteral("text-decoration-line"),
        QStringLiteral("text-align"),      QStringLiteral("vertical-align"),
        QStringLiteral("color"),           QStringLiteral("background-color"),
    };
    return names;
}

bool isWordChar(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'_';
}

// Plain words and numbers only: no quotes, no markup, no script.
bool isPlainValue(const QString& value) {
    if (value.isEmpty()) return false;
    for (QChar c : value) {
        if (!isWordChar(c)) return false;
    }
    return true;
}

// A declaration value of words, numbers, colours and lengths: no functions (url(),
// expression()), no escapes, no comments.
bool isPlainStyleValue(const QString& value) {
    if (value.isEmpty()) return false;
    for (QChar c : value) {
        if (isWordChar(c) || c == u' ' || c == u'#' || c == u'%' || c == u'.' || c == u',' || c == u'!')
            continue;
        return false;
    }
    return true;
}

// Adds "property: value" items, each replacing an earlier one of its property (the last wins,
// as in CSS): at most one item per allowed property, however often a sheet repeats itself.
void mergeDeclarations(QStringList& into, const QStringList& more) {
    for (const QString& declaration : more) {
        const QStringView property = QStringView(declaration).left(declaration.indexOf(u':') + 1);
        into.removeIf([&](const QString& kept) { return kept.startsWith(property); });
        into.append(declaration);
    }
}

// The allowed declarations of a style text, as "property: value" items.
QStringList filterDeclarations(const QString& style) {
    QStringList kept;
    for (const QString& declaration : style.split(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0) continue;
        const QString property = declaration.left(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).simplified();
        if (!styleProperties().contains(property) || !isPlainStyleValue(value) ||
            value.size() > HtmlSanitizer::maximumStyleValueLength)
            continue;
        mergeDeclarations(kept, {property + QStringLiteral(": ") + value});
    }
    return kept;
}

// One pass: the text between comments is copied once, never moved up again.
QString withoutComments(const QString& css) {
    QString out;
    out.reserve(css.size());
    qsizetype from = 0;
    while (from < css.size()) {
        const qsizetype start = css.indexOf(QLatin1String("/*"), from);
        if (start < 0) break;
        out += QStringView(css).mid(from, start - from);
        const qsizetype end = css.indexOf(QLatin1String("*/"), start + 2);
        from = end < 0 ? css.size() : end + 2;
    }
    if (from < css.size()) out += QStringView(css).mid(from);
    return out;
}

// ".Name { declarations }" rules, selector lists of such names included; every other rule is
// ignored.
void readClassRules(const QString& sheet, QHash<QString, QStringList>& rules) {
    for (const QString& rule : withoutComments(sheet).split(u'}')) {
        const qsizetype open = rule.indexOf(u'{');
        if (open < 0) continue;
        const QStringList declarations = filterDeclarations(rule.mid(open + 1));
        if (declarations.isEmpty()) continue;
        for (const QString& selector : rule.left(open).split(u',')) {
            const QString name = selector.trimmed();
            if (name.size() < 2 || name.front() != u'.' || !isPlainValue(name.mid(1))) continue;
            mergeDeclarations(rules[name.mid(1)], declarations);
        }
    }
}

using html::textOf;

QString textOf(const xmlChar* text, int length) {
    return QString::fromUtf8(reinterpret_cast<const char*>(text), length);
}

// The address as a browser reads it, when it is one a document may link to: relative, or
// http, https or mailto.
std::optional<QString> safeHref(const QString& raw) {
    QString address;
    for (QChar c : raw) {
        // Browsers drop tabs and line breaks anywhere ("java\tscript:").
        if (c != u'\t' && c != u'\n' && c != u'\r') address.append(c);
    }
    qsizetype begin = 0;
    qsizetype end = address.size();
    while (begin < end && address[begin].unicode() <= 0x20) ++begin;
    while (end > begin && address[end - 1].unicode() <= 0x20) --end;
    address = address.mid(begin, end - begin);
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address[i];
        if (c == u'/' || c == u'?' || c == u'#' || c == u'\\') break;
        if (c != u':') continue;
        const QString scheme = address.left(i).toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("mailto")) {
            return address;
        }
        return std::nullopt;
    }
    return address;
}

QString escaped(const QString& text, bool attribute) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'&') {
            out += QLatin1String("&amp;");
        } else if (c == u'<') {
            out += QLatin1String("&lt;");
        } else if (c == u'>') {
            out += QLatin1String("&gt;");
        } else if (attribute && c == u'"') {
            out += QLatin1String("&quot;");
        } else {
            out += c;
        }
    }
    return out;
}

// The class rules of every style sheet in the document, wherever it stands.
class StyleSheetReader final : public html::StreamReader {
public:
    [[nodiscard]] QHash<QString, QStringList> takeRules() { return std::move(m_rules); }

private:
    void start(const QString& name, const xmlChar**) override {
        if (name != QLatin1String("style")) return;
        m_inStyle = true;
        m_sheet.clear();
    }
    void end(const QString& name) override {
        if (name != QLatin1String("style") || !m_inStyle) return;
        m_inStyle = false;
        readClassRules(m_sheet, m_rules);
    }
    void text(const xmlChar* text, int length) override {
        if (m_inStyle) m_sheet += textOf(text, length);
    }

    bool m_inStyle = false;
    QString m_sheet;
    QHash<QString, QStringList> m_rules;
};

// The body's content, rebuilt from the allow-lists.
class Writer final : public html::StreamReader {
public:
    explicit Writer(QHash<QString, QStringList> classRules) : m_classRules(std::move(classRules)) {}

    [[nodiscard]] bool overflowed() const { return m_out.size() > HtmlSanitizer::maximumOutputCharacters; }
    [[nodiscard]] QString takeResult() { return std::move(m_out); }

private:
    // What an open element did with its tag, so its end knows what to close.
    enum class Kind { written, unwrapped, dropped };
    struct Opened {
        Kind kind;
        QString name;
    };

    void start(const QString& name, const xmlChar** attributes) override {
        if (m_dropping > 0 || droppedElements().contains(name)) {
            ++m_dropping;
            m_open.push_back({Kind::dropped, name});
            return;
        }
        if (name == QLatin1String("body")) ++m_inBody;
        if (m_inBody == 0 || !allowedElements().contains(name)) {
            m_open.push_back({Kind::unwrapped, name});
            return;
        }
        m_out += u'<' + name + this->attributes(attributes, name) + u'>';
        // A void element has no content and no end of its own to write.
        m_open.push_back({voidElements().contains(name) ? Kind::unwrapped : Kind::written, name});
        checkSize();
    }

    // The parser's ends do not always match its starts one for one: an end closes the latest
    // open element of its name and everything opened inside it, and an end of nothing open is
    // ignored, so the output is always well nested.
    void end(const QString& name) override {
        const auto match = std::find_if(m_open.rbegin(), m_open.rend(),
                                        [&](const Opened& opened) { return opened.name == name; });
        if (match == m_open.rend()) return;
        const auto keep = static_cast<std::size_t>(m_open.rend() - match) - 1;
        while (m_open.size() > keep) close();
    }

    void close() {
        const Opened opened = m_open.back();
        m_open.pop_back();
        if (opened.kind == Kind::dropped) {
            --m_dropping;
            return;
        }
        if (opened.name == QLatin1String("body") && m_inBody > 0) --m_inBody;
        if (opened.kind == Kind::written) {
            m_out += QStringLiteral("</") + opened.name + u'>';
            checkSize();
        }
    }

    void text(const xmlChar* text, int length) override {
        if (m_dropping > 0 || m_inBody == 0) return;
        m_out += escaped(textOf(text, length), false);
        checkSize();
    }

    void checkSize() {
        if (overflowed()) stop();
    }

    QString attributes(const xmlChar** pairs, const QString& element) const {
        QStringList written;
        QStringList classStyle;
        QStringList style;
        const auto ownEntry = elementAttributes().constFind(element);
        const Names* own = ownEntry == elementAttributes().constEnd() ? nullptr : &ownEntry.value();
        for (const xmlChar** pair = pairs; pair && pair[0]; pair += 2) {
            const QString name = textOf(pair[0]).toLower();
            const QString value = textOf(pair[1]);
            if (name == QLatin1String("class")) {
                for (const QString& className : value.split(u' ', Qt::SkipEmptyParts)) {
                    mergeDeclarations(classStyle, m_classRules.value(className));
                }
            } else if (name == QLatin1String("style")) {
                mergeDeclarations(style, filterDeclarations(value));
            } else if (name == QLatin1String("title") || name == QLatin1String("lang")) {
                written.append(name + QStringLiteral("=\"") + escaped(value, true) + u'"');
            } else if (name == QLatin1String("dir")) {
                const QString direction = value.trimmed().toLower();
                if (direction == QLatin1String("ltr") || direction == QLatin1String("rtl") ||
                    direction == QLatin1String("auto")) {
                    written.append(QStringLiteral("dir=\"") + direction + u'"');
                }
            } else if (name == QLatin1String("href") && element == QLatin1String("a")) {
                if (const std::optional<QString> href = safeHref(value)) {
                    written.append(QStringLiteral("href=\"") + escaped(*href, true) + u'"');
                }
            } else if (own && own->contains(name) && isPlainValue(value.trimmed())) {
                written.append(name + QStringLiteral("=\"") + value.trimmed() + u'"');
            }
        }
        // The element's own declarations come last, so they win over its classes'.
        mergeDeclarations(classStyle, style);
        style = classStyle;
        if (!style.isEmpty())
            written.append(QStringLiteral("style=\"") + escaped(style.join(QStringLiteral("; ")), true) +
                           u'"');
        return written.isEmpty() ? QString() : u' ' + written.join(u' ');
    }

    QHash<QString, QStringList> m_classRules;
    QString m_out;
    std::vector<Opened> m_open;
    int m_dropping = 0;
    int m_inBody = 0;
};

}  // namespace

std::optional<QString> HtmlSanitizer::sanitize(const QByteArray& html) {
    if (html.size() > maximumInputBytes) return std::nullopt;
    if (html.isEmpty()) return QString();
    html::forgetMemoryFailure();
    // Read in the encoding a browser would take.
    const std::optional<QByteArray> text = html::utf8Document(html, maximumInputBytes);
    if (!text) return std::nullopt;
    if (html::mostAttributesOnOneElement(*text) > html::maximumAttributes) return std::nullopt;
    // Two readings: a style sheet may come after the elements that name its classes.
    StyleSheetReader sheets;
    if (!sheets.read(*text)) return std::nullopt;
    Writer writer(sheets.takeRules());
    if (!writer.read(*text) || writer.overflowed()) return std::nullopt;
    return writer.takeResult();
}

}  // namespace common
