#include "common/OfflineHtml.h"

#include "common/HtmlParsing.h"

#include <QRegularExpression>
#include <QByteArrayView>
#include <QSet>

#include <libxml/HTMLtree.h>
#include <libxml/xmlIO.h>
#include <libxml/tree.h>

#include <algorithm>

namespace common {

namespace {

using Names = QSet<QString>;

// Removed with everything inside: they fetch, refer to what others fetch, or run.
const Names& removedElements() {
    static const Names names{QStringLiteral("link"), QStringLiteral("base"), QStringLiteral("param"),
                             QStringLiteral("script")};
    return names;
}

// Attributes whose value a reader loads. A data: address carries its content and stays.
const Names& fetchedAttributes() {
    static const Names names{
        QStringLiteral("src"),      QStringLiteral("lowsrc"),     QStringLiteral("dynsrc"),
        QStringLiteral("background"), QStringLiteral("poster"),   QStringLiteral("data"),
        QStringLiteral("codebase"), QStringLiteral("archive"),    QStringLiteral("classid"),
        QStringLiteral("code"),     QStringLiteral("longdesc"),   QStringLiteral("profile"),
        QStringLiteral("manifest"), QStringLiteral("xlink:href"), QStringLiteral("href"),
    };
    return names;
}

// Removed whatever they hold: a list of addresses (data: addresses have commas of their own),
// or a document of its own.
const Names& removedAttributes() {
    static const Names names{QStringLiteral("srcset"), QStringLiteral("srcdoc"), QStringLiteral("imagesrcset")};
    return names;
}

using html::textOf;

// What libxml2's writer takes for blanks.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// A character libxml2's writer leaves out of text and attribute values.
bool isControl(char16_t c) {
    return c < 0x20 && !isBlank(c);
}

char16_t unit(char c) {
    return static_cast<unsigned char>(c);
}

QString nameOf(const xmlNode* node) {
    return textOf(node->name).toLower();
}

QString attributeValue(xmlNode* node, const xmlAttr* attribute) {
    xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
    QString text = textOf(value);
    xmlFree(value);
    return text;
}

bool keepsAttribute(const QString& element, const QString& name, const QString& value) {
    if (removedAttributes().contains(name)) return false;
    if (name == QLatin1String("style")) return !OfflineHtml::cssFetches(value);
    // A hyperlink is followed only when someone clicks it.
    if (name == QLatin1String("href") && (element == QLatin1String("a") || element == QLatin1String("area")))
        return true;
    if (fetchedAttributes().contains(name)) return OfflineHtml::isDataAddress(value);
    return true;
}

QString propertyOf(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    QString text = textOf(value).trimmed().toLower();
    xmlFree(value);
    return text;
}

// Every <meta> with an http-equiv (a refresh, a link, a Content-Type) and every one that names
// a character set, in an attribute or in its content: the copy is UTF-8 and says so once, and the suite switches its reading at
// each such <meta>, wherever it stands (a draft's own <meta charset> ends up in the body).
bool removesMeta(xmlNode* node) {
    if (xmlHasProp(node, reinterpret_cast<const xmlChar*>("charset"))) return true;
    if (!propertyOf(node, "http-equiv").isEmpty()) return true;
    return propertyOf(node, "name") == QLatin1String("content-type") ||
           propertyOf(node, "content").contains(QLatin1String("charset"));
}

// The suite ends a style sheet at "</style", "</head" or "<body", where libxml2 reads on to
// "</style": a sheet with markup in it could hand the suite elements that nobody checked. A
// "<!" (a comment's start) ends nothing.
bool holdsMarkup(const QString& sheet) {
    for (qsizetype at = sheet.indexOf(u'<'); at >= 0; at = sheet.indexOf(u'<', at + 1)) {
        if (at + 1 >= sheet.size() || sheet[at + 1] != u'!') return true;
    }
    return false;
}

bool removesNode(xmlNode* node) {
    switch (node->type) {
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return true;
        case XML_ELEMENT_NODE: {
            const QString name = nameOf(node);
            if (removedElements().contains(name)) return true;
            if (name == QLatin1String("meta")) return removesMeta(node);
            if (name == QLatin1String("style")) {
                xmlChar* content = xmlNodeGetContent(node);
                const QString sheet = textOf(content);
                xmlFree(content);
                return holdsMarkup(sheet) || OfflineHtml::cssFetches(sheet);
            }
            return false;
        }
        default:
            return false;
    }
}

// What a walk over the tree does with anything the copy may not hold.
enum class Walk { remove, refuse };

// Whether the element keeps every attribute; those it may not keep are removed or refuse it.
bool cleanAttributes(xmlNode* node, Walk walk) {
    const QString element = nameOf(node);
    xmlAttr* attribute = node->properties;
    while (attribute) {
        xmlAttr* next = attribute->next;
        if (!keepsAttribute(element, textOf(attribute->name).toLower(), attributeValue(node, attribute))) {
            if (walk == Walk::refuse) return false;
            // Unlinked in place: xmlRemoveProp looks for the attribute from the first one again.
            xmlUnlinkNode(reinterpret_cast<xmlNode*>(attribute));
            xmlFreeProp(attribute);
        }
        attribute = next;
    }
    return true;
}

// False when the tree is deeper than both readers go, or, in a refusing walk, when it holds
// anything the copy may not. The depth check bounds the recursion.
bool cleanNodes(xmlNode* first, int depth, Walk walk) {
    xmlNode* node = first;
    while (node) {
        xmlNode* next = node->next;
        if (removesNode(node)) {
            if (walk == Walk::refuse) return false;
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        } else if (node->type == XML_ELEMENT_NODE) {
            if (depth + 1 > html::maximumDepth) return false;
            if (!cleanAttributes(node, walk)) return false;
            if (!cleanNodes(node->children, depth + 1, walk)) return false;
        }
        node = next;
    }
    return true;
}

xmlNode* childElement(xmlNode* parent, const char* name) {
    for (xmlNode* child = parent->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && nameOf(child) == QLatin1String(name)) return child;
    }
    return nullptr;
}

// The copy's one declaration of its encoding, first in its head; false when it could not be made.
bool declareUtf8(xmlDoc* document) {
    xmlNode* root = xmlDocGetRootElement(document);
    if (!root) return true;
    xmlNode* head = childElement(root, "head");
    if (!head) {
        head = xmlNewDocNode(document, nullptr, reinterpret_cast<const xmlChar*>("head"), nullptr);
        if (!head) return false;
        if (root->children) {
            xmlAddPrevSibling(root->children, head);
        } else {
            xmlAddChild(root, head);
        }
    }
    xmlNode* meta = xmlNewDocNode(document, nullptr, reinterpret_cast<const xmlChar*>("meta"), nullptr);
    if (!meta) return false;
    if (head->children) {
        xmlAddPrevSibling(head->children, meta);
    } else {
        xmlAddChild(head, meta);
    }
    return xmlNewProp(meta, reinterpret_cast<const xmlChar*>("charset"), reinterpret_cast<const xmlChar*>("utf-8"));
}

}  // namespace

bool OfflineHtml::isDataAddress(const QString& value) {
    qsizetype start = 0;
    while (start < value.size() && value[start].unicode() <= 0x20) ++start;
    return QStringView(value).mid(start).startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

bool OfflineHtml::cssFetches(const QString& css) {
    // An escape can spell any of the words below, and so can a control character, which
    // libxml2's writer leaves out of the copy ("u\x0Erl(" is written "url(").
    if (css.contains(u'\\')) return true;
    if (std::any_of(css.begin(), css.end(), [](QChar c) { return isControl(c.unicode()); })) return true;
    if (css.contains(QLatin1String("@import"), Qt::CaseInsensitive)) return true;
    // Every function that takes an address; of them only url() with a data: address stays.
    static const QRegularExpression function(
        QStringLiteral(R"(([a-z-]*)\s*\(\s*['"]?)"), QRegularExpression::CaseInsensitiveOption);
    for (auto match = function.globalMatch(css); match.hasNext();) {
        const QRegularExpressionMatch call = match.next();
        const QString name = call.captured(1).toLower();
        if (name != QLatin1String("url") && !name.endsWith(QLatin1String("image")) &&
            !name.endsWith(QLatin1String("image-set")) && name != QLatin1String("src") &&
            !name.endsWith(QLatin1String("cross-fade")))
            continue;
        if (name != QLatin1String("url")) return true;
        if (!isDataAddress(css.mid(call.capturedEnd(), 5 + 16))) return true;
    }
    return false;
}

bool OfflineHtml::mayBeReadAsHtml(const QByteArray& head) {
    QByteArray text = head;
    if (text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF")) {
        // The suite reads UTF-16 after its mark and looks at the ASCII of it.
        const bool little = text.startsWith("\xFF\xFE");
        QByteArray ascii;
        for (qsizetype at = 2; at + 1 < text.size(); at += 2) {
            const char high = little ? text[at + 1] : text[at];
            const char low = little ? text[at] : text[at + 1];
            ascii += high == 0 ? low : '?';
        }
        text = ascii;
    } else if (text.startsWith("\xEF\xBB\xBF")) {
        text.remove(0, 3);
    }
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; };
    qsizetype at = 0;
    while (true) {
        while (at < text.size() && isSpace(text[at])) ++at;
        if (at + 1 >= text.size() || text[at] != '<') return false;
        if (text[at + 1] != '?') break;
        const qsizetype close = text.indexOf('>', at);
        if (close < 0) return false;
        at = close + 1;
    }
    ++at;
    if (text[at] == '!') return true;
    if (text[at] == '/') ++at;
    qsizetype end = at;
    while (end < text.size() && !isSpace(text[end]) && text[end] != '>') ++end;
    QByteArrayView name = QByteArrayView(text).sliced(at, end - at);
    if (name.endsWith('/')) name.chop(1);
    if (name.isEmpty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

namespace {

// `utf8` read whole into a tree; nothing when the parser stopped before its end, an empty
// document when there was nothing to read.
std::optional<html::Document> parsed(const QByteArray& utf8, int options) {
    html::initialize();
    const html::Context context(htmlNewParserCtxt());
    if (!context) return std::nullopt;
    html::Document document(htmlCtxtReadMemory(context.get(), utf8.constData(), static_cast<int>(utf8.size()),
                                               nullptr, "UTF-8", options));
    if (html::stoppedEarly(context.get())) return std::nullopt;
    // Text with no document at all was not read.
    if (!document && !std::all_of(utf8.begin(), utf8.end(), [](char c) { return isBlank(unit(c)); }))
        return std::nullopt;
    return std::optional<html::Document>(std::move(document));
}

// Written as it is, in UTF-8: libxml2's own writer would add a Content-Type <meta>.
std::optional<QByteArray> written(xmlDoc* document) {
    xmlOutputBuffer* buffer = xmlAllocOutputBuffer(nullptr);
    if (!buffer) return std::nullopt;
    htmlDocContentDumpFormatOutput(buffer, document, nullptr, 0);
    xmlOutputBufferFlush(buffer);
    // A buffer that could not grow leaves buffer->error unset: the writer then drops what it
    // could not add and goes on, and the buffer hands out no content at all.
    const xmlChar* content = xmlOutputBufferGetContent(buffer);
    std::optional<QByteArray> out;
    if (buffer->error == 0 && content && !html::memoryFailed())
        out = QByteArray(reinterpret_cast<const char*>(content), static_cast<qsizetype>(xmlOutputBufferGetSize(buffer)));
    xmlOutputBufferClose(buffer);
    return out;
}

// Whether the copy, as written, holds nothing to fetch: read again, it must give the walk
// nothing to remove but its own declaration. The writer does not write every value as it was
// read (it leaves out control characters, escapes addresses), so the copy is judged as the
// suite gets it.
bool holdsNothingToFetch(const QByteArray& copy) {
    // The writer writes none: one in the copy would be read past differently by every reader.
    if (std::any_of(copy.begin(), copy.end(), [](char c) { return isControl(unit(c)); })) return false;
    // No document type is implied: the copy has none of its own.
    const std::optional<html::Document> document = parsed(copy, html::parseOptions | HTML_PARSE_NODEFDTD);
    if (!document) return false;
    if (!*document) return true;
    if (xmlGetIntSubset(document->get())) return false;
    if (xmlNode* root = xmlDocGetRootElement(document->get())) {
        xmlNode* head = childElement(root, "head");
        xmlNode* declaration = head ? head->children : nullptr;
        if (declaration && declaration->type == XML_ELEMENT_NODE &&
            nameOf(declaration) == QLatin1String("meta") && declaration->properties &&
            !declaration->properties->next &&
            textOf(declaration->properties->name) == QLatin1String("charset") &&
            attributeValue(declaration, declaration->properties) == QLatin1String("utf-8")) {
            xmlUnlinkNode(declaration);
            xmlFreeNode(declaration);
        }
    }
    return cleanNodes(document->get()->children, 0, Walk::refuse);
}

}  // namespace

namespace {

// The copy as written, before its check; every tree and text of the reading is freed on return.
std::optional<QByteArray> strippedCopy(const QByteArray& html) {
    // Read in the encoding a browser would take, then written out in UTF-8.
    const std::optional<QByteArray> text = html::utf8Document(html, OfflineHtml::maximumInputBytes);
    if (!text) return std::nullopt;
    if (html::mostAttributesOnOneElement(*text) > html::maximumAttributes) return std::nullopt;
    const std::optional<html::Document> document = parsed(*text, html::parseOptions);
    if (!document) return std::nullopt;
    if (!*document) return QByteArray();
    // A document type may name an address of its own.
    if (xmlDtd* type = xmlGetIntSubset(document->get())) {
        xmlUnlinkNode(reinterpret_cast<xmlNode*>(type));
        xmlFreeDtd(type);
    }
    if (!cleanNodes(document->get()->children, 0, Walk::remove)) return std::nullopt;
    if (!declareUtf8(document->get())) return std::nullopt;
    return written(document->get());
}

}  // namespace

std::optional<QByteArray> OfflineHtml::strip(const QByteArray& html) {
    if (html.size() > maximumInputBytes) return std::nullopt;
    html::forgetMemoryFailure();
    // The document's tree is gone before the copy's is built: on dense markup (a table of
    // one-character cells) the two together would pass the reader's address space.
    std::optional<QByteArray> copy = strippedCopy(html);
    if (!copy || copy->isEmpty()) return copy;
    if (!holdsNothingToFetch(*copy) || html::memoryFailed()) return std::nullopt;
    return copy;
}

}  // namespace common
