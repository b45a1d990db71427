/*
 * Checks the text against the JSON grammar by recursive descent over the raw bytes, building no
 * values, and only then hands it to Qt for the actual parsing. One position moves forward through
 * the text; the methods for values start at the first byte of their construct and on success leave
 * the position just behind it. The first failure records its message and offset, and the callers
 * return false at once, so that message survives to the end.
 */
#include "common/StandardJson.h"

#include <QJsonParseError>

#include <cctype>

namespace common {

namespace {

class Checker {
public:
    explicit Checker(QByteArrayView text) : m_text(text) {}

    bool run() {
        skipSpace();
        if (!value(0)) return false;
        skipSpace();
        if (m_pos != m_text.size()) return fail("text after the value");
        return true;
    }
    [[nodiscard]] QString problem() const { return m_problem; }

private:
    [[nodiscard]] bool atEnd() const { return m_pos >= m_text.size(); }
    // Needs atEnd() checked first. The unsigned value keeps bytes from 0x80 up positive, which the
    // comparisons in string() and the call to isxdigit rely on.
    [[nodiscard]] unsigned char peek() const { return static_cast<unsigned char>(m_text[m_pos]); }

    bool fail(const char* what) {
        m_problem = QStringLiteral("%1 at offset %2").arg(QLatin1String(what)).arg(m_pos);
        return false;
    }

    void skipSpace() {
        while (!atEnd()) {
            const unsigned char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++m_pos;
        }
    }

    bool literal(QByteArrayView word) {
        // A prefix match is enough: in "nullx" the four letters pass and the leftover x then fails
        // at offset 4 as text after the value.
        if (m_text.sliced(m_pos).startsWith(word)) {
            m_pos += word.size();
            return true;
        }
        return fail("unknown word");
    }

    bool value(int depth) {
        if (atEnd()) return fail("missing value");
        switch (peek()) {
            case '{':
                return object(depth + 1);
            case '[':
                return array(depth + 1);
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                // Takes every other byte too, so the ']' in "[1,]" ends as "bad number" at offset
                // 3.
                return number();
        }
    }

    bool object(int depth) {
        // Bounds the recursion and so the stack: 512 nested levels pass, the 513th fails. Objects
        // and arrays count together.
        if (depth > maximumJsonDepth) return fail("nesting too deep");
        ++m_pos;  // {
        skipSpace();
        if (!atEnd() && peek() == '}') {
            ++m_pos;
            return true;
        }
        for (;;) {
            skipSpace();
            if (atEnd() || peek() != '"') return fail("expected a key");
            if (!string()) return false;
            skipSpace();
            if (atEnd() || peek() != ':') return fail("expected ':'");
            ++m_pos;
            skipSpace();
            if (!value(depth)) return false;
            skipSpace();
            if (atEnd()) return fail("unterminated object");
            if (peek() == ',') {
                // The loop now demands another key, so {"a":1,} fails with "expected a key" at
                // offset 7.
                ++m_pos;
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    bool array(int depth) {
        if (depth > maximumJsonDepth) return fail("nesting too deep");
        ++m_pos;  // [
        skipSpace();
        if (!atEnd() && peek() == ']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!value(depth)) return false;
            skipSpace();
            if (atEnd()) return fail("unterminated array");
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }

    // Tells only whether a digit was there; the message is left to number(), which knows what part
    // is missing.
    bool digits() {
        const qsizetype start = m_pos;
        while (!atEnd() && peek() >= '0' && peek() <= '9') ++m_pos;
        return m_pos > start;
    }

    bool number() {
        if (!atEnd() && peek() == '-') ++m_pos;
        if (atEnd()) return fail("bad number");
        // A leading zero stands alone: a top-level "01" stops after the 0, and the 1 fails as text
        // after the value.
        if (peek() == '0') {
            ++m_pos;
        } else if (peek() >= '1' && peek() <= '9') {
            digits();
        } else {
            return fail("bad number");
        }
        if (!atEnd() && peek() == '.') {
            ++m_pos;
            if (!digits()) return fail("a fraction needs digits");
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            ++m_pos;
            if (!atEnd() && (peek() == '+' || peek() == '-')) ++m_pos;
            if (!digits()) return fail("an exponent needs digits");
        }
        return true;
    }

    bool hex4() {
        for (int i = 0; i < 4; ++i) {
            if (atEnd() || !std::isxdigit(peek())) return fail("bad \\u escape");
            ++m_pos;
        }
        return true;
    }

    // One UTF-8 sequence starting at a byte >= 0x80: well formed, shortest form, no surrogates.
    bool utf8() {
        const unsigned char lead = peek();
        int length = 0;
        unsigned int min = 0;
        unsigned int code = 0;
        // 0xc0 and 0xc1 could only begin overlong forms, and leads above 0xf4 only code points
        // past 0x10ffff, so the ranges leave them out, along with stray continuation bytes.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2, min = 0x80, code = lead & 0x1fu;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3, min = 0x800, code = lead & 0x0fu;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4, min = 0x10000, code = lead & 0x07u;
        } else {
            return fail("not UTF-8");
        }
        // Without this, a sequence cut off by the end of the text would be read past the buffer.
        if (m_pos + length > m_text.size()) return fail("not UTF-8");
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(m_text[m_pos + i]);
            if ((next & 0xc0u) != 0x80u) return fail("not UTF-8");
            code = (code << 6) | (next & 0x3fu);
        }
        // The lead alone does not settle it: e0 80 80 gives 0, under the minimum 0x800; ed a0 80
        // gives 0xd800, a surrogate; f4 90 80 80 gives 0x110000, past the last code point.
        if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return fail("not UTF-8");
        m_pos += length;
        return true;
    }

    bool string() {
        ++m_pos;  // "
        while (!atEnd()) {
            const unsigned char c = peek();
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20) return fail("raw control character in a string");
            if (c == '\\') {
                ++m_pos;
                if (atEnd()) break;
                const unsigned char e = peek();
                ++m_pos;
                if (e == 'u') {
                    if (!hex4()) return false;
                } else if (!(e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                             e == 'r' || e == 't')) {
                    return fail("bad escape");
                }
                continue;
            }
            if (c >= 0x80) {
                if (!utf8()) return false;
                continue;
            }
            ++m_pos;
        }
        return fail("unterminated string");
    }

    // Only a view: the caller's buffer has to outlive the checker.
    QByteArrayView m_text;
    qsizetype m_pos = 0;
    QString m_problem;
};

}  // namespace

bool isStandardJson(QByteArrayView text, QString* problem) {
    Checker checker(text);
    const bool ok = checker.run();
    // On success `problem` keeps whatever the caller had in it.
    if (!ok && problem) *problem = checker.problem();
    return ok;
}

std::optional<QJsonDocument> parseStandardJson(const QByteArray& text, QString* problem) {
    if (!isStandardJson(text, problem)) return std::nullopt;
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Still needed after the check: a lone 42 passes it but makes no document, so here Qt's own
    // message fills `problem`.
    if (error.error != QJsonParseError::NoError) {
        if (problem) *problem = error.errorString();
        return std::nullopt;
    }
    return document;
}

}  // namespace common
