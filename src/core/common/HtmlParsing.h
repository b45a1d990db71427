#pragma once

#include <QByteArray>
#include <QString>

#include <libxml/HTMLparser.h>

#include <memory>
#include <optional>

namespace common::html {

// libxml2's HTML parser as both HTML readers of the app use it: no network, no external
// entities, errors recovered silently, and the text taken as UTF-8 whatever the document
// claims: the readers decide the encoding themselves (`utf8Document`) and hand libxml2 the
// document converted.
inline constexpr int parseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                    HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC;

// Elements open at once, the implied html and body included. Deeper nesting is refused whole,
// never cut off, by both readers alike; libxml2's own tree builder stops one level further.
inline constexpr int maximumDepth = 256;

// More attributes than this on one element and the document is refused: libxml2 checks each
// attribute against all before it, so its cost grows with the square of an element's count.
inline constexpr int maximumAttributes = 256;

// libxml2's one-time set-up, safe to call from any thread at any time.
void initialize();

// libxml2 tells of an allocation that failed (a node, its writer's buffer) only in the thread's
// record of its last error, and some of its functions go on without what they could not make:
// a reading forgets earlier failures at its start and asks at its end.
void forgetMemoryFailure();
[[nodiscard]] bool memoryFailed();

struct ContextFree {
    void operator()(htmlParserCtxt* context) const { htmlFreeParserCtxt(context); }
};
using Context = std::unique_ptr<htmlParserCtxt, ContextFree>;

struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

// libxml2 hands out its text as UTF-8.
inline QString textOf(const xmlChar* text) {
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// Whether the parser gave up before the end of its input. Recovered errors do not count; a
// stop (too deep, a text node past libxml2's size limit, no memory) does, and so does a read
// that ended with input left unread without a word: then whatever it built or reported stands
// for part of the document only.
[[nodiscard]] bool stoppedEarly(const htmlParserCtxt* context);

// A document read by libxml2 as a stream (SAX): elements, attributes and text are reported as
// they are read and no tree is built, so memory follows what the subclass keeps. Nesting past
// `maximumDepth` stops the reading: libxml2 looks through every open element for each end tag
// that matches none, so without a bound a document's cost grows with the square of its depth.
class StreamReader {
public:
    virtual ~StreamReader() = default;
    StreamReader() = default;
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Reads the whole document (UTF-8, as utf8Document gives it); false when the parser or the
    // reader stopped before its end.
    [[nodiscard]] bool read(const QByteArray& utf8);

protected:
    // Element names in lower case.
    virtual void start(const QString& name, const xmlChar** attributes) = 0;
    virtual void end(const QString& name) = 0;
    virtual void text(const xmlChar* text, int length) = 0;

    // Ends the reading; `read` then answers false and nothing more is reported.
    void stop();

private:
    static StreamReader* readerOf(void* parser);

    htmlParserCtxt* m_context = nullptr;
    int m_depth = 0;
    bool m_stopped = false;
};

// The encoding a browser reads `bytes` in: a byte-order mark, else the XML declaration, else
// the first <meta charset> or Content-Type <meta http-equiv> within the first 1024 bytes (the
// HTML prescan), else UTF-8. The answer is an iconv name ("UTF-8", "WINDOWS-1251").
[[nodiscard]] QByteArray documentEncoding(const QByteArray& bytes);

// `bytes` in UTF-8, decoded in `documentEncoding`, without its byte-order mark; what cannot be
// decoded becomes U+FFFD. So does every U+0000, as a browser's tokenizer replaces it in tags,
// comments and raw text (libxml2 ends a name or a value at one and silently reads no further);
// in plain text, where a browser drops it, too, since deciding here what is text could disagree
// with libxml2's reading. Nothing when the result would be longer than `limit` bytes.
[[nodiscard]] std::optional<QByteArray> utf8Document(const QByteArray& bytes, qsizetype limit);

// The most attributes libxml2 reads on one element of `utf8`, found in one pass that follows
// its tokenizer (tags, quoted values, comments, script and style text), so that checking it
// first keeps the parser's quadratic check short. Every byte is looked at a bounded number of
// times, whatever the markup. Where the tokenizer's recovery is unclear the
// scan takes the reading that counts more; a few malformed end tags inside script or style
// text are still read differently by libxml2, which then only costs it time.
[[nodiscard]] qsizetype mostAttributesOnOneElement(const QByteArray& utf8);

}  // namespace common::html
