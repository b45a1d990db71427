/*
 * Turns INI text into a map of full keys to variants and back, all in memory. Reading runs through
 * nextLine, which cuts the text into logical lines; unescapeKey takes the part before the "=",
 * unescapeValue the rest, and textToVariant or textListToVariant then gives the result its type.
 * Writing goes the other way: the entries are grouped by section, variantToText makes a text of
 * each value and escapeText adds escapes and quotes. The two directions mirror each other, so a
 * marker, escape or stream version changed in one must change in the other too.
 */
#include "common/IniFormat.h"

#include <QDataStream>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <array>
#include <utility>

namespace common {

namespace {

// The escapes and layout below follow QSettings byte for byte: a file either of them writes must
// read the same in the other.

constexpr char hexDigits[] = "0123456789ABCDEF";

// The -1 for anything that is no digit is how the numeric escapes in unescapeValue find their end.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int octalValue(char c) {
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// The bound of 0x80 has to come first: the cast keeps only the low byte, so U+0141 would otherwise
// pass as "A" (0x41).
bool isHexDigit(char16_t c) {
    return c < 0x80 && hexValue(static_cast<char>(c)) >= 0;
}

// The result is pure ASCII: a space becomes %20 and U+20AC becomes %U20AC. "%", "=", "]" and a
// real backslash are escaped the same way, so none of them can be taken for layout, and a bare
// backslash in a written key can only mean a slash.
void escapeKey(const QString& key, QByteArray& out) {
    for (const QChar qc : key) {
        uint c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += hexDigits[c / 16];
            out += hexDigits[c % 16];
        } else {
            out += "%U";
            char digits[4];
            // Filled from the last digit backwards, because c % 16 yields the lowest digit first.
            for (int d = 3; d >= 0; --d) {
                digits[d] = hexDigits[c % 16];
                c >>= 4;
            }
            out.append(digits, 4);
        }
    }
}

// Undoes escapeKey. The bytes are decoded as UTF-8 first, so a key with unescaped letters past
// ASCII reads too. A "%" that starts no valid escape stays as it is: "%zz" comes out unchanged.
QString unescapeKey(QByteArrayView key) {
    const QString decoded = QString::fromUtf8(key);
    const qsizetype size = decoded.size();
    QString result;
    result.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        const char16_t c = decoded.at(i).unicode();
        if (c == '\\') {
            result += u'/';
            ++i;
            continue;
        }
        // A "%" in the last place has nothing to decode. Taking it literally here also keeps the
        // look at i + 1 below within the text.
        if (c != '%' || i == size - 1) {
            result += QChar(c);
            ++i;
            continue;
        }
        int digits = 2;
        qsizetype first = i + 1;
        if (decoded.at(i + 1) == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        // With too few characters left, `ok` stays false and sliced is not called past the end.
        // "%2" followed by nothing therefore keeps its percent sign, while "%20" gives code 0x20
        // and moves i on by three.
        const ushort code = first + digits > size ? 0 : QStringView(decoded).sliced(first, digits).toUShort(&ok, 16);
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

// Raw values (byte arrays, serialised variants) escape every byte past ASCII; text is UTF-8.
void escapeText(const QString& text, QByteArray& out) {
    // The payload of these three markers is bytes held as characters of the same number. Byte 0xE9
    // must come back as one character, so it is written as \xe9 and not as its two UTF-8 bytes.
    const bool utf8 = !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant(")) ||
                        text.startsWith(QLatin1String("@DateTime(")));
    const qsizetype start = out.size();
    // Kept outside the loop because the encoder has state: a character past U+FFFF arrives as two
    // QChars, and the first is held until the second completes it.
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    bool needsQuotes = false;
    // After a numeric escape a following hex digit would be read as part of it.
    bool escapeNextIfDigit = false;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // Without quotes a comma would split the text into a list when read, and a semicolon would
        // end the line.
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        // U+0001 followed by "a" is written \x1\x61, since \x1a would read as the single character
        // 0x1A. The flag stays set on this path, so a whole run of hex digits is escaped one by
        // one.
        if (escapeNextIfDigit && isHexDigit(c)) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (c) {
            case '\0':
                out += "\\0";
                // The reader takes \0 as an octal escape of any length, so a "7" right after it
                // must not stand bare.
                escapeNextIfDigit = true;
                break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            case '"':
            case '\\':
                out += '\\';
                out += static_cast<char>(c);
                break;
            default:
                // Control characters without a letter of their own end up here, and for raw values
                // everything from 0x7F up.
                if (c <= 0x1F || (c >= 0x7F && !utf8)) {
                    out += "\\x" + QByteArray::number(c, 16);
                    escapeNextIfDigit = true;
                } else if (utf8) {
                    out += toUtf8(qc);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    // Reading skips spaces before a value and chops those after it, so a space at either edge
    // needs quotes to survive. `out` already holds the key or earlier list items, hence the quote
    // goes in at `start`; the size check covers an empty text, which has no edge to look at.
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void escapeTextList(const QStringList& texts, QByteArray& out) {
    // An empty list and a list of one empty text must differ: the empty one is stored as no value.
    if (texts.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // The space is only for the eye: unescapeValue skips spaces after a comma.
        if (i != 0) out += ", ";
        escapeText(texts.at(i), out);
    }
}

// Nothing before `limit` is touched. The caller sets it to the length reached at the last escape
// or closing quote, so a space written as \x20 is kept while bare ones after it go.
void chopTrailingSpaces(QString& text, qsizetype limit) {
    qsizetype n = text.size() - 1;
    while (n >= limit && (text.at(n) == u' ' || text.at(n) == u'\t')) text.truncate(n--);
}

// One value as written after "=": quotes, escapes and, outside quotes, commas that make it a
// list. Answers whether it is a list (then in `list`, else in `value`).
bool unescapeValue(QByteArrayView in, QString& value, QStringList& list) {
    // The letter after a backslash and the character it stands for. The question mark and the
    // single quote are only read, since escapeText writes both of them bare.
    static constexpr std::array<std::pair<char, char>, 11> codes{{{'a', '\a'},
                                                                  {'b', '\b'},
                                                                  {'f', '\f'},
                                                                  {'n', '\n'},
                                                                  {'r', '\r'},
                                                                  {'t', '\t'},
                                                                  {'v', '\v'},
                                                                  {'"', '"'},
                                                                  {'?', '?'},
                                                                  {'\'', '\''},
                                                                  {'\\', '\\'}}};
    const qsizetype size = in.size();
    bool isList = false;
    bool inQuotes = false;
    // True once the current item has had a quote in it; its trailing spaces are then not chopped.
    // The next comma resets it.
    bool quoted = false;
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < size && (in.at(i) == ' ' || in.at(i) == '\t')) ++i;
    };
    // Commas add only the items before them, so the last item of a list is added here. Each return
    // has to go through this, or that item would be lost.
    const auto finish = [&] {
        if (isList) list.append(value);
        return isList;
    };
    // A numeric escape of any length; at the end of the value it ends the value unchopped.
    const auto numeric = [&](int (*digit)(char), int shift, char16_t start) {
        char16_t code = start;
        for (; i < size; ++i) {
            const int d = digit(in.at(i));
            if (d < 0) break;
            // The code is held in 16 bits, so surplus digits push the first ones out: \x12345
            // passes through 0x1234 and ends as 0x2345.
            code = static_cast<char16_t>(code << shift);
            code = static_cast<char16_t>(code + d);
        }
        value += QChar(code);
        return i < size;
    };

    skipSpaces();
    qsizetype chopLimit = value.size();
    while (i < size) {
        const char c = in.at(i);
        if (c == '\\') {
            if (++i >= size) return finish();
            const char e = in.at(i++);
            bool coded = false;
            for (const auto& [letter, meaning] : codes) {
                if (e == letter) {
                    value += QLatin1Char(meaning);
                    coded = true;
                    break;
                }
            }
            if (!coded) {
                if (e == 'x') {
                    if (i >= size) return finish();
                    // An "x" with no hex digit after it adds nothing, and reading goes on with the
                    // next character.
                    if (hexValue(in.at(i)) >= 0 && !numeric(hexValue, 4, 0)) return finish();
                } else if (octalValue(e) >= 0) {
                    // The first digit is already consumed, so it is handed over as the start
                    // value: \101 runs 1, 8, 65 and gives "A".
                    if (!numeric(octalValue, 3, static_cast<char16_t>(octalValue(e)))) return finish();
                } else if (e == '\n' || e == '\r') {
                    // A line continuation: \n, \r, \r\n and \n\r all end a line.
                    if (i < size && (in.at(i) == '\n' || in.at(i) == '\r') && in.at(i) != e) ++i;
                }
                // Any other escaped character is dropped.
            }
            // Whatever an escape produced now lies before the limit and cannot be chopped.
            chopLimit = value.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            // Quotes only switch a mode and do not end the item, so `"a" b` reads as "ab": the
            // spaces after the closing quote are skipped and the rest is appended.
            if (!inQuotes) {
                skipSpaces();
                chopLimit = value.size();
            }
        } else if (c == ',' && !inQuotes) {
            if (!quoted) chopTrailingSpaces(value, chopLimit);
            // The first comma turns the value into a list. From here on `value` only collects the
            // current item.
            if (!isList) {
                isList = true;
                list.clear();
            }
            list.append(value);
            value.clear();
            quoted = false;
            ++i;
            skipSpaces();
            chopLimit = 0;
        } else {
            // The search starts one past i because a comma inside quotes also gets here: it must
            // be consumed, or the loop would never move on. The stop characters are all ASCII, so
            // a run is not cut within a UTF-8 sequence.
            qsizetype j = i + 1;
            while (j < size && in.at(j) != '\\' && in.at(j) != '"' && in.at(j) != ',') ++j;
            value += fromUtf8(in.sliced(i, j - i));
            i = j;
        }
    }
    if (!quoted) chopTrailingSpaces(value, chopLimit);
    return finish();
}

// `open` is the index of the opening bracket: "@Size(3 4)" with 5 gives "3" and "4". Each space
// ends an item, so a doubled one adds an empty item; the callers check the count and then leave
// the text as it is.
QStringList splitArguments(const QString& text, qsizetype open) {
    QStringList result;
    QString item;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u')') {
            result.append(item);
        } else if (c == u' ') {
            result.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return result;
}

// Each character past `offset` is one byte of the stream. The closing bracket is passed along too,
// but it lies behind the one variant that is read. The version must be the one variantToText wrote
// with.
QVariant fromDataStream(const QString& text, qsizetype offset, QDataStream::Version version) {
    QByteArray bytes = QStringView(text).sliced(offset).toLatin1();
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    stream.setVersion(version);
    QVariant result;
    stream >> result;
    return result;
}

// Only a leading "@" marks a type; anything else stays text. A marker that is unknown or has the
// wrong number of arguments also comes back as the text it was, and "@@" stands for a text that
// really begins with "@".
QVariant textToVariant(const QString& text) {
    if (!text.startsWith(u'@')) return text;
    if (text.endsWith(u')')) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QStringView(text).sliced(11).chopped(1).toLatin1();
        if (text.startsWith(QLatin1String("@String("))) return QStringView(text).sliced(8).chopped(1).toString();
        if (text.startsWith(QLatin1String("@Variant("))) return fromDataStream(text, 9, QDataStream::Qt_4_0);
        if (text.startsWith(QLatin1String("@DateTime("))) return fromDataStream(text, 10, QDataStream::Qt_5_6);
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = splitArguments(text, 5);
            if (a.size() == 4) return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList a = splitArguments(text, 5);
            if (a.size() == 2) return QSize(a[0].toInt(), a[1].toInt());
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList a = splitArguments(text, 6);
            if (a.size() == 2) return QPoint(a[0].toInt(), a[1].toInt());
        } else if (text == QLatin1String("@Invalid()")) {
            return {};
        }
    }
    if (text.startsWith(QLatin1String("@@"))) return text.sliced(1);
    return text;
}

// Stays a list of text as long as the only "@" in front are doubled ones, which lose one sign.
QVariant textListToVariant(const QStringList& texts) {
    QStringList plain = texts;
    for (QString& text : plain) {
        if (!text.startsWith(u'@')) continue;
        if (text.size() >= 2 && text.at(1) == u'@') {
            text.remove(0, 1);
            continue;
        }
        // One marked value makes every item a variant of its own.
        QVariantList variants;
        variants.reserve(texts.size());
        // Starts again from `texts`, because `plain` may already have lost signs: "@@Size(1 2)" is
        // the text "@Size(1 2)" and would turn into a QSize if it were read from there.
        for (const QString& item : texts) variants.append(textToVariant(item));
        return variants;
    }
    return plain;
}

// Gives each value the marker that textToVariant recognises. Numbers and Booleans get none, so
// they read back as text.
QString variantToText(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::UnknownType:
            return QStringLiteral("@Invalid()");
        case QMetaType::QByteArray:
            // Each byte becomes the character of the same number, which toLatin1 reverses on
            // reading.
            return QLatin1String("@ByteArray(") + QLatin1String(value.toByteArray()) + u')';
        case QMetaType::QKeySequence:
        case QMetaType::QString:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Bool:
        case QMetaType::Float:
        case QMetaType::Double: {
            QString text = value.toString();
            // Text with a null character is wrapped whole, so a leading "@" inside it needs no
            // doubling. Other text doubles it, or "@Size(1 2)" typed by a user would read back as
            // a size.
            if (text.contains(QChar::Null)) return QLatin1String("@String(") + text + u')';
            if (text.startsWith(u'@')) text.prepend(u'@');
            return text;
        }
        case QMetaType::QRect: {
            const QRect r = value.toRect();
            return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
        }
        case QMetaType::QSize: {
            const QSize s = value.toSize();
            return QString::asprintf("@Size(%d %d)", s.width(), s.height());
        }
        case QMetaType::QPoint: {
            const QPoint p = value.toPoint();
            return QString::asprintf("@Point(%d %d)", p.x(), p.y());
        }
        default: {
            const bool dateTime = value.metaType().id() == QMetaType::QDateTime;
            QByteArray bytes;
            {
                QDataStream stream(&bytes, QIODevice::WriteOnly);
                // Date-times have a marker of their own because they use a newer stream version
                // than the other types; textToVariant picks the version by that marker.
                stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
                stream << value;
            }
            return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QLatin1String(bytes) + u')';
        }
    }
}

// One logical line of the file from `position` on: [start, start + length), and where its first
// "=" outside quotes is (-1: none). Comment lines (";" first) are skipped; a ";" later on ends
// the line outside quotes; a backslash carries the line over a line break.
bool nextLine(QByteArrayView data, qsizetype& position, qsizetype& start, qsizetype& length, qsizetype& equals) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // Only these characters can change the state of the scan, and the inner loop runs past all
    // others.
    const auto isSpecial = [](char c) { return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\'; };
    const qsizetype size = data.size();
    bool inQuotes = false;
    equals = -1;
    start = position;
    while (start < size && isSpace(data.at(start))) ++start;

    qsizetype i = start;
    while (i < size) {
        char c = data.at(i);
        while (!isSpecial(c)) {
            // The text may end without a line break; what was collected so far still counts as a
            // line.
            if (++i == size) goto done;
            c = data.at(i);
        }
        ++i;
        if (c == '=') {
            // i is already past the sign. The index counts from the start of the data, not of the
            // line, so the caller has to subtract `start`.
            if (!inQuotes && equals == -1) equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                // Steps back so that the break is left for the next call, which skips it as
                // leading space. Inside quotes a break belongs to the value.
                --i;
                goto done;
            }
        } else if (c == '\\') {
            if (i < size) {
                // The character after a backslash is passed over unseen, so \" does not toggle the
                // quotes. A two-character line break counts as one.
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n')) ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else {  // ';'
            if (i == start + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r') ++i;
                while (i < size && isSpace(data.at(i))) ++i;
                // The line now begins after the comment, at the next character that is no space.
                start = i;
            } else if (!inQuotes) {
                // Leaves the semicolon to the next call, which finds it first in its line and
                // skips the rest as a comment.
                --i;
                goto done;
            }
        }
    }
done:
    position = i;
    length = i - start;
    // Nothing is left but spaces and comments when the length is 0, and that ends the loop in
    // read.
    return length > 0;
}

}  // namespace

// "/a//b/" becomes "a/b", and a key of slashes alone becomes empty. read and write do not apply
// this themselves.
QString IniFormat::normalizedKey(const QString& key) {
    return key.split(u'/', Qt::SkipEmptyParts).join(u'/');
}

IniFormat::Entries IniFormat::read(QByteArrayView text) {
    // A byte order mark would otherwise stick to the first line and hide the "[" of its section
    // header.
    if (text.startsWith("\xef\xbb\xbf")) text = text.sliced(3);
    Entries entries;
    QString section;  // "name/", or empty for [General]
    qsizetype position = 0;
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1;
    while (nextLine(text, position, start, length, equals)) {
        const QByteArrayView line = text.sliced(start, length);
        if (line.startsWith('[')) {
            qsizetype close = line.indexOf(']');
            // Without a closing bracket the rest of the line is the name.
            if (close < 0) close = length;
            const QByteArrayView name = line.first(close).sliced(1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else {
                // "[%General]" is a section named General, not the keys without a section.
                section = name.compare("%general", Qt::CaseInsensitive) == 0
                              ? QString::fromLatin1(name.sliced(1))
                              : unescapeKey(name);
                section += u'/';
            }
            continue;
        }
        if (equals < 0) continue;
        // From an index into the whole text to one into this line.
        equals -= start;
        // Trimmed before unescaping, so that a space written as %20 at the edge of a key survives.
        const QString key = section + unescapeKey(line.first(equals).trimmed());
        QString value;
        QStringList list;
        // A key that occurs again replaces the earlier value, also when its section is opened a
        // second time.
        entries.insert(key, unescapeValue(line.sliced(equals + 1), value, list) ? textListToVariant(list)
                                                                                 : textToVariant(value));
    }
    return entries;
}

QByteArray IniFormat::write(const Entries& entries) {
    // Section name → its keys (the rest of the path), both in name order.
    QMap<QString, Entries> sections;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // Only the first slash separates the section: "a/b/c" goes to section "a" as "b/c", which
        // escapeKey writes as b\c.
        const qsizetype slash = it.key().indexOf(u'/');
        if (slash < 0)
            sections[QString()].insert(it.key(), it.value());
        else
            sections[it.key().left(slash)].insert(it.key().sliced(slash + 1), it.value());
    }
    QByteArray out;
    bool first = true;
    for (auto section = sections.begin(); section != sections.end(); ++section) {
        QByteArray header;
        escapeKey(section.key(), header);
        // The empty name stands for keys without a section. A section that is really called
        // "general", in any case, gets the "%" that read looks for, or its keys would lose their
        // prefix.
        if (header.isEmpty())
            header = "[General]";
        else if (header.compare("general", Qt::CaseInsensitive) == 0)
            header = "[%General]";
        else
            header = '[' + header + ']';
        if (!first) out += '\n';
        first = false;
        out += header + '\n';
        for (auto it = section->begin(); it != section->end(); ++it) {
            escapeKey(it.key(), out);
            out += '=';
            const QVariant& value = it.value();
            // A list of one is stored as a variant, so that it reads back as a list.
            const int type = value.metaType().id();
            if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
                QStringList texts;
                // toList also turns a list of strings into variants, so both kinds take the same
                // path, and a leading "@" is doubled in each item.
                for (const QVariant& item : value.toList()) texts.append(variantToText(item));
                escapeTextList(texts, out);
            } else {
                escapeText(variantToText(value), out);
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace common
