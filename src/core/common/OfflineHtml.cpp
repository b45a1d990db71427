#include "common/OfflineHtml.h"

#include "common/HtmlParsing.h"

#include <QRegularExpression>
#include <QSet>

#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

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

// A <meta> that refreshes the document or links another one; a character set may stay.
bool isActiveMeta(xmlNode* node) {
    xmlChar* equiv = xmlGetProp(node, reinterpret_cast<const xmlChar*>("http-equiv"));
    const QString value = textOf(equiv).trimmed().toLower();
    xmlFree(equiv);
    return !value.isEmpty() && value != QLatin1String("content-type");
}

bool removesNode(xmlNode* node) {
    switch (node->type) {
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return true;
        case XML_ELEMENT_NODE: {
            const QString name = nameOf(node);
            if (removedElements().contains(name)) return true;
            if (name == QLatin1String("meta")) return isActiveMeta(node);
            if (name == QLatin1String("style")) {
                xmlChar* sheet = xmlNodeGetContent(node);
                const bool fetches = OfflineHtml::cssFetches(textOf(sheet));
                xmlFree(sheet);
                return fetches;
            }
            return false;
        }
        default:
            return false;
    }
}

void stripAttributes(xmlNode* node) {
    const QString element = nameOf(node);
    xmlAttr* attribute = node->properties;
    while (attribute) {
        xmlAttr* next = attribute->next;
        if (!keepsAttribute(element, textOf(attribute->name).toLower(), attributeValue(node, attribute)))
            xmlRemoveProp(attribute);
        attribute = next;
    }
}

// The parser's depth limit bounds this recursion.
void stripNodes(xmlNode* first) {
    xmlNode* node = first;
    while (node) {
        xmlNode* next = node->next;
        if (removesNode(node)) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        } else if (node->type == XML_ELEMENT_NODE) {
            stripAttributes(node);
            stripNodes(node->children);
        }
        node = next;
    }
}

}  // namespace

bool OfflineHtml::isDataAddress(const QString& value) {
    qsizetype start = 0;
    while (start < value.size() && value[start].unicode() <= 0x20) ++start;
    return QStringView(value).mid(start).startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

bool OfflineHtml::cssFetches(const QString& css) {
    // An escape can spell any of the words below.
    if (css.contains(u'\\')) return true;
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

std::optional<QByteArray> OfflineHtml::strip(const QByteArray& html) {
    if (html.size() > maximumInputBytes) return std::nullopt;
    html::initialize();
    const html::Context context(htmlNewParserCtxt());
    if (!context) return std::nullopt;
    const html::Document document(htmlCtxtReadMemory(context.get(), html.constData(),
                                                     static_cast<int>(html.size()), nullptr, "UTF-8",
                                                     html::parseOptions));
    if (html::stoppedEarly(context.get())) return std::nullopt;
    if (!document) return QByteArray();
    // A document type may name an address of its own.
    if (xmlDtd* type = xmlGetIntSubset(document.get())) {
        xmlUnlinkNode(reinterpret_cast<xmlNode*>(type));
        xmlFreeDtd(type);
    }
    stripNodes(document->children);
    htmlSetMetaEncoding(document.get(), reinterpret_cast<const xmlChar*>("UTF-8"));
    xmlChar* text = nullptr;
    int size = 0;
    htmlDocDumpMemoryFormat(document.get(), &text, &size, 0);
    if (!text) return std::nullopt;
    QByteArray out(reinterpret_cast<const char*>(text), size);
    xmlFree(text);
    return out;
}

}  // namespace common
