#include "common/HtmlSanitizer.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <memory>
#include <mutex>
#include <optional>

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

QString withoutComments(QString css) {
    for (qsizetype start = css.indexOf(QLatin1String("/*")); start >= 0;
         start = css.indexOf(QLatin1String("/*"), start)) {
        const qsizetype end = css.indexOf(QLatin1String("*/"), start + 2);
        css.remove(start, end < 0 ? css.size() - start : end + 2 - start);
    }
    return css;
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

struct XmlStringFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlString = std::unique_ptr<xmlChar, XmlStringFree>;

struct XmlDocFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

QString textOf(const xmlChar* text) {
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

QString nodeName(const xmlNode* node) {
    return textOf(node->name).toLower();
}

QString attributeValue(xmlNode* node, const xmlAttr* attribute) {
    const XmlString value(xmlNodeListGetString(node->doc, attribute->children, 1));
    return textOf(value.get());
}

void collectStyleSheets(xmlNode* node, QHash<QString, QStringList>& rules) {
    for (xmlNode* child = node; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (nodeName(child) == QLatin1String("style")) {
            const XmlString text(xmlNodeGetContent(child));
            readClassRules(textOf(text.get()), rules);
            continue;
        }
        collectStyleSheets(child->children, rules);
    }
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

class Writer {
public:
    explicit Writer(QHash<QString, QStringList> classRules) : m_classRules(std::move(classRules)) {}

    void children(xmlNode* first) {
        for (xmlNode* node = first; node && !overflowed(); node = node->next) {
            switch (node->type) {
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    m_out += escaped(textOf(node->content), false);
                    break;
                case XML_ELEMENT_NODE:
                    element(node);
                    break;
                default:
                    break;  // comments, processing instructions, entity leftovers
            }
        }
    }

    [[nodiscard]] std::optional<QString> result() const {
        if (overflowed()) return std::nullopt;
        return m_out;
    }

private:
    [[nodiscard]] bool overflowed() const { return m_out.size() > HtmlSanitizer::maximumOutputCharacters; }

    void element(xmlNode* node) {
        const QString name = nodeName(node);
        if (droppedElements().contains(name)) return;
        if (!allowedElements().contains(name)) {
            children(node->children);
            return;
        }
        m_out += u'<' + name + attributes(node, name) + u'>';
        if (voidElements().contains(name)) return;
        children(node->children);
        m_out += QStringLiteral("</") + name + u'>';
    }

    QString attributes(xmlNode* node, const QString& element) {
        QStringList written;
        QStringList classStyle;
        QStringList style;
        const auto ownEntry = elementAttributes().constFind(element);
        const Names* own = ownEntry == elementAttributes().constEnd() ? nullptr : &ownEntry.value();
        for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
            const QString name = textOf(attribute->name).toLower();
            const QString value = attributeValue(node, attribute);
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
};

xmlNode* findBody(xmlNode* node) {
    for (xmlNode* child = node; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (nodeName(child) == QLatin1String("body")) return child;
        if (xmlNode* found = findBody(child->children)) return found;
    }
    return nullptr;
}

}  // namespace

std::optional<QString> HtmlSanitizer::sanitize(const QByteArray& html) {
    if (html.size() > maximumInputBytes) return std::nullopt;
    if (html.isEmpty()) return QString();
    // Documents are sanitised on worker threads; libxml2's one-time set-up is not safe to race.
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });
    // No network and no external entities; the text is UTF-8 whatever the document claims.
    constexpr int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                            HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC;
    const std::unique_ptr<xmlDoc, XmlDocFree> document(
        htmlReadMemory(html.constData(), static_cast<int>(html.size()), nullptr, "UTF-8", options));
    if (!document) return QString();
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root) return QString();
    QHash<QString, QStringList> classRules;
    collectStyleSheets(root, classRules);
    Writer writer(std::move(classRules));
    xmlNode* body = findBody(root);
    writer.children(body ? body->children : root);
    return writer.result();
}

}  // namespace common
