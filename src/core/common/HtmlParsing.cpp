/*
 * Turns the raw bytes of an HTML document into UTF-8 that libxml2 can take, measures its tags
 * beforehand and streams it through libxml2 to a subclass. The encoding is looked for in the
 * byte-order mark, then the XML declaration, then the meta tags, and the bytes are converted
 * through iconv unless they are UTF-8 already. The attribute scan and the stream reader both work
 * on that converted text, so conversion comes first and the scan belongs before the parse whose
 * cost it bounds. The lookup table and libxml2's set-up are shared between threads and made once;
 * other state lives in the call or in the reader object.
 */
#include "common/HtmlParsing.h"

#include <QHash>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace common::html {

void initialize() {
    // Documents are parsed on worker threads; libxml2's one-time set-up is not safe to race.
    static std::once_flag initialized;
    // A second thread arriving during the set-up waits here until it is finished, so no caller
    // goes on with a half-prepared library.
    std::call_once(initialized, [] { xmlInitParser(); });
}

void forgetMemoryFailure() {
    xmlResetLastError();
}

bool memoryFailed() {
    const xmlError* error = xmlGetLastError();
    return error && error->code == XML_ERR_NO_MEMORY;
}

bool stoppedEarly(const htmlParserCtxt* context) {
    // libxml2 halts its parser by switching SAX off, whatever HTML_PARSE_NOERROR says; some
    // characters end its reading with no error at all.
    return context->disableSAX != 0 || (context->input && context->input->cur < context->input->end);
}

// The depth and the stop flag are set back on each call, so one reader can read several documents
// in turn. What the subclass gathered from an earlier document is not touched here.
bool StreamReader::read(const QByteArray& utf8) {
    initialize();
    const Context context(htmlNewParserCtxt());
    if (!context) return false;
    // Kept only for stop(), and null again once the parse is over: stop() belongs inside start,
    // end or text, while the parser is running.
    m_context = context.get();
    m_depth = 0;
    m_stopped = false;
    // The context owns this handler. Clearing it whole removes libxml2's own tree-building
    // callbacks, so only the ones set below run, and comments, doctypes and processing
    // instructions pass unreported.
    htmlSAXHandler* handler = context->sax;
    *handler = htmlSAXHandler{};
    // libxml2 may still report the elements it closes after a stop; they are ignored.
    handler->startElement = [](void* parser, const xmlChar* name, const xmlChar** attributes) {
        StreamReader* reader = readerOf(parser);
        if (!reader) return;
        // With the limit at 256, the 257th element open at once stops the reading, and the
        // subclass never hears of it. An element that closes gives its level back in endElement,
        // so siblings do not add up.
        if (++reader->m_depth > maximumDepth) {
            reader->stop();
            return;
        }
        // The attributes go on as libxml2 gives them: name and value pointers in turn up to a
        // null, or a null array for an element without any. They belong to the parser, so a
        // subclass has to copy what it wants to keep.
        reader->start(textOf(name).toLower(), attributes);
    };
    handler->endElement = [](void* parser, const xmlChar* name) {
        StreamReader* reader = readerOf(parser);
        if (!reader) return;
        --reader->m_depth;
        reader->end(textOf(name).toLower());
    };
    handler->characters = [](void* parser, const xmlChar* text, int length) {
        if (StreamReader* reader = readerOf(parser)) reader->text(text, length);
    };
    // Script and style content; every other text comes as characters.
    handler->cdataBlock = handler->characters;
    // The callbacks receive the context, not the reader, and find their way back through this
    // field; it must be set before the parse starts.
    context->_private = this;
    // Without a tree builder the parser makes no document.
    const Document none(htmlCtxtReadMemory(context.get(), utf8.constData(), static_cast<int>(utf8.size()),
                                           nullptr, "UTF-8", parseOptions));
    m_context = nullptr;
    // Both checks are needed: the first knows of a stop asked for by this class or its subclass,
    // the second of libxml2 giving up by itself.
    return !m_stopped && !stoppedEarly(context.get());
}

// The flag goes up before the parser is told, so that any callback libxml2 still makes from here
// on already finds no reader.
void StreamReader::stop() {
    m_stopped = true;
    xmlStopParser(m_context);
}

// Null once the reading is stopped. Each callback asks here first, and this is what keeps late
// events from the subclass.
StreamReader* StreamReader::readerOf(void* parser) {
    auto* reader = static_cast<StreamReader*>(static_cast<htmlParserCtxt*>(parser)->_private);
    return reader->m_stopped ? nullptr : reader;
}

namespace {

// The labels browsers know, with the iconv name of their encoding. A label outside the table
// (UTF-7 among them) is no encoding, as in a browser.
const QHash<QByteArray, const char*>& encodingLabels() {
    // Built on first use, which C++ makes safe between threads, and only read afterwards. Keys
    // must be written in lower case, because the lookup lowers the label before it searches; the
    // values point to string literals and so stay valid.
    static const QHash<QByteArray, const char*> labels = [] {
        QHash<QByteArray, const char*> table;
        const auto add = [&table](const char* name, std::initializer_list<const char*> names) {
            for (const char* label : names) table.insert(QByteArray(label), name);
        };
        add("UTF-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"});
        // Browsers read Latin-1 and ASCII as windows-1252.
        add("WINDOWS-1252", {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
                             "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1",
                             "latin1", "us-ascii", "windows-1252", "x-cp1252", "x-user-defined"});
        add("WINDOWS-1250", {"cp1250", "windows-1250", "x-cp1250"});
        add("WINDOWS-1251", {"cp1251", "windows-1251", "x-cp1251"});
        add("WINDOWS-1253", {"cp1253", "windows-1253", "x-cp1253"});
        add("WINDOWS-1254", {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599",
                             "iso_8859-9", "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"});
        add("WINDOWS-1255", {"cp1255", "windows-1255", "x-cp1255"});
        add("WINDOWS-1256", {"cp1256", "windows-1256", "x-cp1256"});
        add("WINDOWS-1257", {"cp1257", "windows-1257", "x-cp1257"});
        add("WINDOWS-1258", {"cp1258", "windows-1258", "x-cp1258"});
        add("CP874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"});
        add("CP866", {"866", "cp866", "csibm866", "ibm866"});
        add("KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"});
        add("KOI8-U", {"koi8-ru", "koi8-u"});
        add("MACINTOSH", {"csmacintosh", "mac", "macintosh", "x-mac-roman"});
        add("MAC-CYRILLIC", {"x-mac-cyrillic", "x-mac-ukrainian"});
        add("ISO-8859-2", {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
                           "iso_8859-2:1987", "l2", "latin2"});
        add("ISO-8859-3", {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
                           "iso_8859-3:1988", "l3", "latin3"});
        add("ISO-8859-4", {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
                           "iso_8859-4:1988", "l4", "latin4"});
        add("ISO-8859-5", {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5",
                           "iso88595", "iso_8859-5", "iso_8859-5:1988"});
        add("ISO-8859-6", {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
                           "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6",
                           "iso88596", "iso_8859-6", "iso_8859-6:1987"});
        add("ISO-8859-7", {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7",
                           "iso-ir-126", "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987",
                           "sun_eu_greek"});
        // Visual and logical Hebrew labels share one entry: they differ in the order of the text,
        // not in what the bytes mean.
        add("ISO-8859-8", {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e",
                           "iso-ir-138", "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual",
                           "csiso88598i", "iso-8859-8-i", "logical"});
        add("ISO-8859-10", {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6",
                            "latin6"});
        add("ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"});
        add("ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"});
        add("ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"});
        add("ISO-8859-16", {"iso-8859-16"});
        // GB2312 labels get GBK, which contains it, so characters outside the older set still
        // decode. The Shift_JIS and EUC-KR labels below get the wider Windows code pages CP932 and
        // CP949 in the same way.
        add("GBK", {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
                    "iso-ir-58", "x-gbk"});
        add("GB18030", {"gb18030"});
        add("BIG5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"});
        add("EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"});
        add("ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"});
        add("CP932", {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
                      "x-sjis"});
        add("CP949", {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
                      "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"});
        // Labels found inside a document never yield these two names, since labelledEncoding
        // answers UTF-8 for them. They are listed so that such a label counts as known and ends
        // the search.
        add("UTF-16BE", {"unicodefffe", "utf-16be"});
        add("UTF-16LE", {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16",
                         "utf-16le"});
        return table;
    }();
    return labels;
}

// HTML's white space, form feed included. The scan that follows libxml2 uses isBlank instead,
// which leaves form feed out; the two must not be swapped.
bool isSpace(char c) {
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ASCII only and independent of the locale; bytes from 0x80 up stay as they are.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 0x20) : c;
}

// A label's encoding, read from inside a document: the document's bytes are already known to
// be ASCII-compatible there, so a UTF-16 label means UTF-8, as in a browser.
std::optional<QByteArray> labelledEncoding(const QByteArray& label) {
    // Spaces around the label and its case do not matter: " KOI8-R " is looked up as "koi8-r". An
    // empty or unlisted label gives nothing, and the caller goes on to the next source.
    QByteArray key = label;
    while (!key.isEmpty() && isSpace(key.front())) key.remove(0, 1);
    while (!key.isEmpty() && isSpace(key.back())) key.chop(1);
    const auto found = encodingLabels().constFind(key.toLower());
    if (found == encodingLabels().constEnd()) return std::nullopt;
    const QByteArray name(found.value());
    if (name.startsWith("UTF-16")) return QByteArray("UTF-8");
    return name;
}

// Only the document's side is lowered, so `text` has to be given in lower case. Running out of
// bytes is a mismatch, so `at` may lie close to the end.
bool startsWithCaseless(const QByteArray& bytes, qsizetype at, const char* text) {
    for (qsizetype i = 0; text[i]; ++i) {
        if (at + i >= bytes.size() || lower(bytes[at + i]) != text[i]) return false;
    }
    return true;
}

// Counts only at the very first byte and in lower case, with white space after "<?xml", so that
// "<?xml-stylesheet" is not taken for a declaration.
std::optional<QByteArray> xmlDeclarationEncoding(const QByteArray& bytes) {
    if (!bytes.startsWith("<?xml") || bytes.size() < 6 || !isSpace(bytes[5])) return std::nullopt;
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0 || end > 1024) return std::nullopt;
    const QByteArray declaration = bytes.left(end);
    qsizetype at = declaration.indexOf("encoding", 5);
    if (at < 0) return std::nullopt;
    // Steps over the eight letters of "encoding". In `<?xml version="1.0" encoding="koi8-r"?>` the
    // word is found at 20, the equals sign is at 28 and the quotes are at 29 and 36, so the label
    // is the six bytes from 30.
    at += 8;
    while (at < end && isSpace(declaration[at])) ++at;
    if (at >= end || declaration[at] != '=') return std::nullopt;
    ++at;
    while (at < end && isSpace(declaration[at])) ++at;
    if (at >= end || (declaration[at] != '"' && declaration[at] != '\'')) return std::nullopt;
    const qsizetype close = declaration.indexOf(declaration[at], at + 1);
    if (close < 0) return std::nullopt;
    return labelledEncoding(declaration.mid(at + 1, close - at - 1));
}

// The charset named in a Content-Type value ("text/html; charset=koi8-r").
std::optional<QByteArray> charsetOfContent(const QByteArray& content) {
    qsizetype at = 0;
    while (true) {
        const qsizetype found = content.toLower().indexOf("charset", at);
        if (found < 0) return std::nullopt;
        at = found + 7;
        while (at < content.size() && isSpace(content[at])) ++at;
        // A "charset" without an equals sign is just a word, and the search goes on behind it.
        // `at` has already moved past its seven letters, so the loop always advances.
        if (at >= content.size() || content[at] != '=') continue;
        ++at;
        while (at < content.size() && isSpace(content[at])) ++at;
        if (at >= content.size()) return std::nullopt;
        const char quote = content[at];
        if (quote == '"' || quote == '\'') {
            const qsizetype close = content.indexOf(quote, at + 1);
            if (close < 0) return std::nullopt;
            return content.mid(at + 1, close - at - 1);
        }
        // An unquoted value ends at white space or a semicolon. In "text/html; charset=koi8-r" the
        // word is found at 11, the value starts at 19 and the end of the string closes it at 25.
        qsizetype end = at;
        while (end < content.size() && !isSpace(content[end]) && content[end] != ';') ++end;
        return content.mid(at, end - at);
    }
}

// The prescan's reading of one attribute: false when there is none before '>' or the end.
struct Attribute {
    QByteArray name;
    QByteArray value;
};

// Moves `at` past the attribute it returns but leaves it on a closing '>', so the caller sees
// where the tag ends. Names and values come back in lower case. An attribute still unfinished at
// `end` is dropped, since its value may be cut short by the prescan's limit.
bool nextAttribute(const QByteArray& bytes, qsizetype end, qsizetype& at, Attribute& attribute) {
    attribute = {};
    while (at < end && (isSpace(bytes[at]) || bytes[at] == '/')) ++at;
    if (at >= end || bytes[at] == '>') return false;
    while (true) {
        if (at >= end) return false;
        const char c = bytes[at];
        // An equals sign separates name and value only after at least one character of a name; in
        // first place it is part of the name.
        if (c == '=' && !attribute.name.isEmpty()) {
            ++at;
            break;
        }
        if (isSpace(c)) {
            while (at < end && isSpace(bytes[at])) ++at;
            if (at >= end) return false;
            // A name followed by white space and no equals sign has no value. `at` then rests on
            // the next attribute's first character, ready for the next call.
            if (bytes[at] != '=') return true;
            ++at;
            break;
        }
        if (c == '/' || c == '>') return true;
        attribute.name += lower(c);
        ++at;
    }
    while (at < end && isSpace(bytes[at])) ++at;
    if (at >= end) return false;
    const char quote = bytes[at];
    if (quote == '"' || quote == '\'') {
        ++at;
        while (true) {
            if (at >= end) return false;
            if (bytes[at] == quote) {
                ++at;
                return true;
            }
            attribute.value += lower(bytes[at++]);
        }
    }
    if (quote == '>') return true;
    while (at < end && !isSpace(bytes[at]) && bytes[at] != '>') attribute.value += lower(bytes[at++]);
    return at < end;
}

// Returning nothing does not end the prescan: `at` is left at the tag's end, and the caller goes
// on to the next tag.
std::optional<QByteArray> metaEncoding(const QByteArray& bytes, qsizetype end, qsizetype& at) {
    QList<QByteArray> seen;
    bool gotPragma = false;
    std::optional<bool> needPragma;
    std::optional<QByteArray> charset;
    Attribute attribute;
    while (nextAttribute(bytes, end, at, attribute)) {
        // The first of several attributes with the same name wins; later ones are skipped even if
        // the first held nothing useful.
        if (seen.contains(attribute.name)) continue;
        seen.append(attribute.name);
        if (attribute.name == "http-equiv") {
            if (attribute.value == "content-type") gotPragma = true;
        } else if (attribute.name == "content") {
            // A charset attribute beats the one inside content in either order: coming first it
            // blocks this branch, coming later it overwrites the result.
            if (!charset) {
                if (std::optional<QByteArray> named = charsetOfContent(attribute.value)) {
                    charset = named;
                    needPragma = true;
                }
            }
        } else if (attribute.name == "charset") {
            charset = attribute.value;
            needPragma = false;
        }
    }
    // Checked only after the whole tag, so http-equiv may stand before or after content. `<meta
    // content="text/html; charset=koi8-r">` alone gives nothing, because a charset taken from
    // content needs http-equiv="content-type" beside it.
    if (!needPragma || !charset || (*needPragma && !gotPragma)) return std::nullopt;
    return labelledEncoding(*charset);
}

std::optional<QByteArray> prescannedEncoding(const QByteArray& bytes) {
    const qsizetype end = std::min<qsizetype>(bytes.size(), 1024);
    qsizetype at = 0;
    while (at < end) {
        if (bytes[at] != '<') {
            ++at;
            continue;
        }
        if (startsWithCaseless(bytes, at, "<!--")) {
            // The search starts at the opening dashes, so "<!-->" is a complete comment. One not
            // closed within the prescanned bytes ends the search, because what follows would still
            // be inside it.
            const qsizetype close = bytes.indexOf("-->", at + 2);
            if (close < 0 || close >= end) return std::nullopt;
            at = close + 3;
        } else if (startsWithCaseless(bytes, at, "<meta") && at + 5 < end &&
                   (isSpace(bytes[at + 5]) || bytes[at + 5] == '/')) {
            at += 5;
            if (std::optional<QByteArray> encoding = metaEncoding(bytes, end, at)) return encoding;
        } else if (at + 1 < end && (isAsciiLetter(bytes[at + 1]) ||
                                    (bytes[at + 1] == '/' && at + 2 < end && isAsciiLetter(bytes[at + 2])))) {
            // Another tag: its attribute values may hold what looks like markup.
            while (at < end && !isSpace(bytes[at]) && bytes[at] != '>') ++at;
            // The attributes are read only to get past them: in `<a title="<meta
            // charset=koi8-r>">` the quoted text must not be taken for a meta tag.
            Attribute attribute;
            while (nextAttribute(bytes, end, at, attribute)) {
            }
            ++at;
        } else if (at + 1 < end && (bytes[at + 1] == '!' || bytes[at + 1] == '/' || bytes[at + 1] == '?')) {
            const qsizetype close = bytes.indexOf('>', at + 1);
            if (close < 0 || close >= end) return std::nullopt;
            at = close + 1;
        } else {
            ++at;
        }
    }
    return std::nullopt;
}

// Gives the mark's length in bytes and names its encoding; without a mark it gives 0 and leaves
// `encoding` alone.
qsizetype byteOrderMark(const QByteArray& bytes, QByteArray* encoding) {
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        *encoding = "UTF-8";
        return 3;
    }
    if (bytes.startsWith("\xFE\xFF")) {
        *encoding = "UTF-16BE";
        return 2;
    }
    if (bytes.startsWith("\xFF\xFE")) {
        *encoding = "UTF-16LE";
        return 2;
    }
    return 0;
}

// Whole input in one conversion; a sequence that cannot be decoded gives U+FFFD and the next
// byte starts over.
std::optional<QByteArray> converted(const char* data, qsizetype size, const QByteArray& encoding,
                                    qsizetype limit) {
    const iconv_t converter = iconv_open("UTF-8", encoding.constData());
    // An encoding this iconv does not offer gives nothing, which the caller cannot tell from a
    // result past the limit.
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    QByteArray out;
    // Twice the input suits single-byte text whose characters take up to two bytes in UTF-8; more
    // makes the buffer grow. Twenty Thai letters in CP874 need 60 bytes but start with 56, so it
    // doubles to 112. The four bytes past the limit leave room to notice an overrun, and the
    // buffer never gets larger than that.
    out.resize(std::min<qsizetype>(limit + 4, size * 2 + 16));
    char* in = const_cast<char*>(data);
    size_t inLeft = size_t(size);
    size_t written = 0;
    bool fits = true;
    while (fits) {
        char* target = out.data() + written;
        size_t outLeft = size_t(out.size()) - written;
        // An empty input passes null, which merely resets the converter and succeeds, so the loop
        // ends at once with an empty result.
        const size_t result = iconv(converter, inLeft > 0 ? &in : nullptr, &inLeft, &target, &outLeft);
        written = size_t(out.size()) - outLeft;
        if (result != size_t(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        if (errno == E2BIG) {
            // The next character did not fit into a buffer already longer than the limit, so the
            // result would exceed the limit whatever follows.
            if (out.size() > limit) {
                fits = false;
                break;
            }
            out.resize(std::min<qsizetype>(limit + 4, out.size() * 2));
            continue;
        }
        // EILSEQ or a sequence cut off at the end.
        if (size_t(out.size()) - written < 3) {
            out.resize(std::min<qsizetype>(limit + 4, out.size() + 16));
            if (size_t(out.size()) - written < 3) {
                fits = false;
                break;
            }
        }
        std::copy_n("\xEF\xBF\xBD", 3, out.data() + written);
        written += 3;
        // Only one byte is given up, not the whole sequence: 0x81 0x20 in CP932 becomes U+FFFD and
        // a space, so a broken lead byte does not swallow the character after it.
        ++in;
        --inLeft;
        // Puts the converter back in its initial state. ISO-2022-JP, which switches character sets
        // by escape sequences, goes on in ASCII after a bad byte.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (inLeft == 0) break;
    }
    iconv_close(converter);
    // The buffer's spare bytes may have been used without any error: with a limit of 100 it can
    // hold 104, and 102 written bytes are refused here.
    if (!fits || qsizetype(written) > limit) return std::nullopt;
    out.truncate(qsizetype(written));
    return out;
}

}  // namespace

// A source that names an unknown encoding counts as silent, so a document whose XML declaration is
// unusable can still be decided by its meta tag.
QByteArray documentEncoding(const QByteArray& bytes) {
    QByteArray encoding;
    if (byteOrderMark(bytes, &encoding) > 0) return encoding;
    if (std::optional<QByteArray> declared = xmlDeclarationEncoding(bytes)) return *declared;
    if (std::optional<QByteArray> meta = prescannedEncoding(bytes)) return *meta;
    return "UTF-8";
}

std::optional<QByteArray> utf8Document(const QByteArray& bytes, qsizetype limit) {
    QByteArray encoding;
    const qsizetype mark = byteOrderMark(bytes, &encoding);
    // Without a mark the declared encoding is taken on trust; the bytes are not examined to see
    // whether they fit it.
    if (mark == 0) encoding = documentEncoding(bytes);
    std::optional<QByteArray> text;
    if (encoding == "UTF-8") {
        text = mark > 0 ? bytes.mid(mark) : bytes;
        // libxml2 would read the rest of a document as Latin-1 after one bad sequence.
        if (!text->isValidUtf8()) text = QString::fromUtf8(*text).toUtf8();
    } else {
        text = converted(bytes.constData() + mark, bytes.size() - mark, encoding, limit);
        if (!text) return std::nullopt;
    }
    // Three bytes each, counted first so that a document of NULs is refused before it grows.
    const qsizetype nuls = text->count('\0');
    // Each NUL is already counted once in the size, so its replacement adds two: 10 bytes with 2
    // NULs become 14. For a UTF-8 document, which skips the conversion, this is also the only
    // check against the limit.
    if (text->size() + 2 * nuls > limit) return std::nullopt;
    if (nuls > 0) text->replace('\0', QByteArrayView("\xEF\xBF\xBD"));
    return text;
}

namespace {

// What libxml2 2.9's HTML tokenizer takes for blanks, names and a name's start.
bool isBlank(char c) {
    // No form feed here: in `a=1`, form feed, `b=2` this scan sees one value, where the prescan
    // would see two attributes.
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
}

bool isNameStart(char c) {
    return isAsciiLetter(c) || c == '_' || c == ':' || c == '.';
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-';
}

// libxml2 reads at most this much of a name at once; the rest starts another one.
constexpr qsizetype nameChunk = 100;

// A cursor, m_at, that its methods only move forward, and the highest count so far, m_most. One
// object serves one run, since nothing sets the cursor back.
class AttributeScan {
public:
    // Keeps a pointer into the text without a copy, so the byte array has to outlive the scan and
    // stay unchanged.
    explicit AttributeScan(const QByteArray& text) : m_text(text.constData()), m_size(text.size()) {}

    qsizetype run() {
        while (m_at < m_size) {
            const char c = m_text[m_at];
            if (c != '<') {
                ++m_at;
            } else if (starts("<!--")) {
                comment();
            } else if (starts("</")) {
                m_at += 2;
                // "</" without a name behind it does not open an end tag; only these two
                // characters are skipped, and a tag starting right after them is still counted.
                if (m_at < m_size && isNameStart(m_text[m_at])) skipTo('>');
            } else if (startsDoctype() || (starts("<?") && isNameStart(at(2)))) {
                skipTo('>');
            } else if (m_at + 1 < m_size && isAsciiLetter(m_text[m_at + 1])) {
                startTag();
            } else {
                ++m_at;
            }
        }
        return m_most;
    }

private:
    // Past the end this reads as a NUL, so looking ahead needs no bounds check, and whatever stops
    // at a NUL also stops at the end of the text.
    [[nodiscard]] char at(qsizetype offset = 0) const {
        return m_at + offset < m_size ? m_text[m_at + offset] : '\0';
    }
    [[nodiscard]] bool starts(const char* text) const {
        for (qsizetype i = 0; text[i]; ++i) {
            if (at(i) != text[i]) return false;
        }
        return true;
    }
    // Any other "<!" is text to libxml2, and so is "<?" without a name.
    [[nodiscard]] bool startsDoctype() const {
        static constexpr char doctype[] = "<!doctype";
        for (qsizetype i = 0; doctype[i]; ++i) {
            if (lower(at(i)) != doctype[i]) return false;
        }
        return true;
    }
    void skipTo(char end) {
        while (m_at < m_size && m_text[m_at] != end && m_text[m_at] != 0) ++m_at;
        // Steps over the character looked for, but not over a NUL; run() then passes that as plain
        // text.
        if (at() == end) ++m_at;
    }
    void skipBlanks() {
        while (m_at < m_size && isBlank(m_text[m_at])) ++m_at;
    }
    [[nodiscard]] bool atTagEnd() const { return at() == 0 || at() == '>' || (at() == '/' && at(1) == '>'); }

    // The earliest end libxml2 may take ("<!-->", "--!>" and a NUL byte included): ending too
    // early here can only count too many. One look forward from the comment's start that stops
    // at the first of them: looking for each to the document's end from every comment would cost
    // the square of a document of many comments.
    void comment() {
        // Starting at the opening dashes lets "<!-->" end at its own '>'.
        for (qsizetype i = m_at + 2; i < m_size; ++i) {
            const char c = m_text[i];
            if (c == 0) {
                m_at = i;
                return;
            }
            if (c != '-' || i + 2 >= m_size || m_text[i + 1] != '-') continue;
            if (m_text[i + 2] == '>') {
                m_at = i + 3;
                return;
            }
            // Unlike "-->", this ending may not reuse the opening dashes: "<!--!>" is still open,
            // while "<!----!>" is closed.
            if (i >= m_at + 4 && i + 3 < m_size && m_text[i + 2] == '!' && m_text[i + 3] == '>') {
                m_at = i + 4;
                return;
            }
        }
        // A comment that is never closed takes the rest of the text, and nothing in it is counted.
        m_at = m_size;
    }

    // Stops after nameChunk characters even in the middle of a name. An attribute name of 250
    // letters is therefore read as pieces of 100, 100 and 50 and counts as three.
    qsizetype name() {
        const qsizetype begin = m_at;
        while (m_at < m_size && m_at - begin < nameChunk && isNameChar(m_text[m_at])) ++m_at;
        return m_at - begin;
    }

    // An unquoted value ends at a blank, '>' or NUL, but not at a slash: in `<script src=x/>` the
    // value is "x/", so the tag is not an empty one and script text follows.
    void value() {
        const char quote = at();
        if (quote == '"' || quote == '\'') {
            ++m_at;
            while (m_at < m_size && m_text[m_at] != quote && m_text[m_at] != 0) ++m_at;
            if (at() == quote) ++m_at;
            return;
        }
        while (m_at < m_size && m_text[m_at] != 0 && m_text[m_at] != '>' && !isBlank(m_text[m_at])) ++m_at;
    }

    void startTag() {
        ++m_at;
        const qsizetype nameBegin = m_at;
        name();
        const QByteArray element = QByteArray(m_text + nameBegin, m_at - nameBegin).toLower();
        qsizetype count = 0;
        skipBlanks();
        // Each turn moves the cursor: blanks are skipped beforehand, so there is either a name to
        // read or at least one stray character to pass.
        while (!atTagEnd()) {
            if (isNameStart(at())) {
                name();
                // Repeated names count too, since libxml2 has to compare each of them with the
                // earlier ones. `<p a=1 b c='x>y'>` gives 3, the '>' inside the quotes not ending
                // the tag.
                ++count;
                skipBlanks();
                if (at() == '=') {
                    ++m_at;
                    skipBlanks();
                    value();
                }
            } else {
                while (!atTagEnd() && !isBlank(at())) ++m_at;
            }
            skipBlanks();
        }
        m_most = std::max(m_most, count);
        // Taken before the cursor moves on. A slash ends the loop above only with '>' right behind
        // it, so skipping two characters is exact.
        const bool empty = at() == '/';
        if (at() == '>') ++m_at;
        if (empty) m_at += 2;
        // Script and style text runs to "</" and their name, NUL bytes and all; an end tag
        // right at its start is read as one, as libxml2 does.
        if (!empty && (element == "script" || element == "style") && !starts("</")) {
            const QByteArray end = "</" + element;
            while (m_at < m_size) {
                // The cursor stays on the '<' of the end tag, which run() then reads as usual. The
                // lowered copy is made only at a '<', and a remainder shorter than the end tag can
                // never match.
                if (m_text[m_at] == '<' &&
                    QByteArray(m_text + m_at, std::min<qsizetype>(end.size(), m_size - m_at)).toLower() == end)
                    break;
                ++m_at;
            }
        }
    }

    const char* m_text;
    qsizetype m_size;
    qsizetype m_at = 0;
    qsizetype m_most = 0;
};

}  // namespace

// The maximum over the elements, not their sum: `<p a b><i c>` gives 2, and text without
// attributes gives 0. The text should be exactly what the parser will get, or the count says
// nothing about its cost.
qsizetype mostAttributesOnOneElement(const QByteArray& utf8) {
    return AttributeScan(utf8).run();
}

}  // namespace common::html
