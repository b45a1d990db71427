/*
 * Reduces recognised screen text to the passage that looks most like writing, and tells browsers
 * from other applications. clean() splits the text into lines, drops blank and interface lines,
 * groups what is left into runs of prose and returns the longest run. The decisions rest on fixed
 * word lists and simple counts, with no state kept between calls. The lists are lowercase, so text
 * has to be lowercased before it is compared with them.
 */
#include "overlay/DocumentBody.h"

#include "common/Characters.h"
#include "common/Text.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <array>

namespace {

// Substrings of a lowercased bundle identifier (WM_CLASS class name on Linux) that name a
// browser: the macOS identifiers, then the Linux window classes of the same browsers.
constexpr std::array browserIdWords = {
    u"safari",
    u"chrome",
    u"firefox",
    u"brave",
    u"edgemac",
    u"chromium",
    u"vivaldi",
    u"opera",
    u"orion",
    u"duckduckgo",
    u"arc",
    u"sigmaos",
    u"kagi",
    u"thebrowser",
    // Linux only
    u"microsoft-edge",
    u"librewolf",
    u"waterfox",
    u"floorp",
    u"epiphany",
    u"falkon",
    u"qutebrowser",
    u"midori",
    u"konqueror",
};

// Lowercased application names (or their first word followed by a blank).
constexpr std::array browserNames = {
    u"safari", u"chrome", u"firefox", u"brave", u"microsoft edge", u"arc", u"opera", u"vivaldi", u"orion",
};

// Searched for anywhere in a line, so one of these phrases removes the whole line, whatever else
// stands in it.
constexpr std::array interfacePhrases = {
    u"skip to content",      u"skip to main",
    u"google docs",          u"documentos de google",
    u"docs.google",          u"contenido del documento",
    u"document outline",     u"document tabs",
    u"pageless format",      u"new tab",
    u"bookmarks bar",        u"tab group",
    u"cuenta de google",     u"google account",
    u"enable screen reader", u"untitled document",
    u"documento sin título", u"modo de impresión",
};

// Compared with the whole line: "File" alone is dropped, while "File the report" is not dropped by
// this list.
constexpr std::array menuLines = {
    u"file",  u"edit",    u"view",      u"insert",   u"format",      u"tools",    u"extensions",
    u"help",  u"archivo", u"editar",    u"ver",      u"insertar",    u"formato",  u"herramientas",
    u"ayuda", u"share",   u"compartir", u"comments", u"comentarios", u"printing",
};

// Counted word by word, for a menu bar that was recognised as a single line.
constexpr std::array menuBarWords = {
    u"file", u"edit", u"view", u"insert", u"format", u"tools", u"extensions", u"help", u"archivo", u"editar",
};

template <size_t N>
bool containsAny(const QString& text, const std::array<const char16_t*, N>& phrases) {
    for (const char16_t* phrase : phrases) {
        if (text.contains(QStringView(phrase))) return true;
    }
    return false;
}

template <size_t N>
bool equalsAny(const QString& text, const std::array<const char16_t*, N>& entries) {
    for (const char16_t* entry : entries) {
        if (text == QStringView(entry)) return true;
    }
    return false;
}

// Equal to an entry, or the entry followed by one blank and more.
template <size_t N>
bool namedAs(const QString& name, const std::array<const char16_t*, N>& entries) {
    // The blank after the entry keeps longer words apart: "chrome beta" matches "chrome",
    // "chromebook" does not.
    for (const char16_t* entry : entries) {
        const QStringView word(entry);
        if (name == word) return true;
        if (name.size() > word.size() && name.startsWith(word) && name.at(word.size()) == u' ') return true;
    }
    return false;
}

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// User-perceived characters.
qsizetype characterCount(const QString& text) {
    // Counts grapheme clusters and not UTF-16 units, so a letter with a combining accent, or an
    // emoji made of several units, is one character.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// Six words are enough, or a single full stop, question mark or exclamation mark. "My essay draft"
// is not prose, "It ended." is.
bool isProseLine(const QString& line) {
    return DocumentBody::words(line).size() > 5 || line.contains(u'.') || line.contains(u'?') ||
           line.contains(u'!');
}

}  // namespace

// Each break character ends a line by itself, so "a\r\nb" gives "a", "" and "b"; clean() drops the
// empty piece. The part after the last break is added even when empty, so the result has at least
// one entry.
QStringList DocumentBody::splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

QStringList DocumentBody::words(const QString& line) {
    QStringList result;
    qsizetype start = -1;
    // Runs one step past the last character and treats that step as white space, which closes a
    // word that reaches the end of the line.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const bool space = i == line.size() || common::isWhitespaceOrNewline(line.at(i));
        if (!space && start < 0) start = i;
        if (space && start >= 0) {
            result.append(line.mid(start, i - start));
            start = -1;
        }
    }
    return result;
}

// The identifier is tried first, by substring; the name is a stricter second test for applications
// whose identifier matches nothing. No application counts as no browser.
bool DocumentBody::isBrowser(const std::optional<platform::RunningApplication>& app) {
    if (!app) return false;
    const QString identifier = app->bundleIdentifier.toLower();
    if (containsAny(identifier, browserIdWords)) return true;
    return namedAs(app->localizedName.toLower(), browserNames);
}

bool DocumentBody::isChromeLine(const QString& line) {
    const QString trimmedLine = common::trimmed(line);
    // Stray single characters, such as a recognised icon, go here together with empty lines.
    if (characterCount(trimmedLine) <= 1) return true;
    const QString lower = trimmedLine.toLower();
    if (containsAny(lower, interfacePhrases)) return true;
    if (equalsAny(lower, menuLines)) return true;
    const QStringList lineWords = words(lower);
    // "File Edit View Insert" has four words, all from the menu, and is dropped. A line of three
    // words never gets this far, and a longer sentence with two menu words stays.
    if (lineWords.size() >= 4) {
        int menuWords = 0;
        for (const QString& word : lineWords) {
            if (equalsAny(word, menuBarWords)) ++menuWords;
        }
        if (menuWords >= 3) return true;
    }
    if (lower.contains(u" - google")) return true;
    return lower.endsWith(u"- docs");
}

// A line that is not prose ends the current run, and a run of one line is thrown away. When
// nothing qualifies, the input comes back whole, so short notes without sentences aren't lost.
std::vector<QStringList> DocumentBody::consecutiveProseRuns(const QStringList& lines) {
    std::vector<QStringList> runs;
    QStringList current;
    for (const QString& line : lines) {
        if (isProseLine(line)) {
            current.append(line);
            continue;
        }
        if (current.size() >= 2) runs.push_back(current);
        current.clear();
    }
    // The last run has no closing line after it, so it is stored here.
    if (current.size() >= 2) runs.push_back(current);
    if (runs.empty() && !lines.isEmpty()) runs.push_back(lines);
    return runs;
}

QString DocumentBody::clean(const QString& text) {
    QStringList kept;
    for (const QString& line : splitLines(text)) {
        const QString trimmedLine = common::trimmed(line);
        if (trimmedLine.isEmpty() || isChromeLine(trimmedLine)) continue;
        kept.append(trimmedLine);
    }
    const std::vector<QStringList> runs = consecutiveProseRuns(kept);
    // Happens just when no line was kept, and then gives an empty string.
    if (runs.empty()) return kept.join(u'\n');
    const QStringList* longest = &runs.front();
    for (const QStringList& run : runs) {
        // Length is counted in lines, not characters, and on a tie the earlier run stays. With two
        // prose lines, a heading and three prose lines, the last three are returned and the
        // heading goes with the rest.
        if (run.size() > longest->size()) longest = &run;
    }
    return longest->join(u'\n');
}
