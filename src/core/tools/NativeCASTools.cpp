/*
 * Derives the small values the CAS pages share from a text, the clock, the route and the locale.
 * The functions keep no state and do not depend on one another; the clock, route and locale are
 * read at each call, so a result can differ from one call to the next.
 */
#include "tools/NativeCASTools.h"

#include "common/Characters.h"
#include "common/Clock.h"
#include "common/IsoDate.h"
#include "common/Text.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QLocale>
#include <QTextBoundaryFinder>

namespace NativeCASTools {

namespace {

constexpr qsizetype titleLength = 80;

// Compared as whole characters: CR LF is one character and no line feed, and a full stop
// carrying a combining mark is no full stop.
bool isSeparator(QStringView character) {
    return character == u"." || character == u"!" || character == u"?" || character == u"\n";
}

}  // namespace

// Walks the text one grapheme at a time; pieceStart is where the current piece begins, position
// where the current character does. "Hi. There" returns "Hi" at the full stop.
QString titleFrom(const QString& text) {
    const QString trimmed = common::trimmed(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype pieceStart = 0;
    qsizetype position = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        const bool atEnd = next < 0;
        const qsizetype end = atEnd ? trimmed.size() : next;
        const bool separator = !atEnd && isSeparator(QStringView(trimmed).mid(position, end - position));
        if (separator || atEnd) {
            const qsizetype pieceEnd = separator ? position : end;
            // An empty piece is passed over, so leading separators do not count: "...Go on" moves
            // pieceStart to 3 and gives "Go on".
            if (pieceEnd > pieceStart) {
                return common::characterPrefix(trimmed.mid(pieceStart, pieceEnd - pieceStart), titleLength);
            }
            if (atEnd) {
                break;
            }
            pieceStart = end;
        }
        position = end;
    }
    return common::characterPrefix(trimmed, titleLength);
}

QString localDateKey() {
    return common::formatIsoDate(common::Clock::now().toTimeZone(common::Clock::timeZone()).date());
}

std::optional<QString> routeContextID(const NativeWorkspaceNavigation& navigation) {
    const auto found = navigation.routeQuery().constFind(QStringLiteral("contextId"));
    // An item that is there with an empty value gives an empty string, not nothing.
    if (found == navigation.routeQuery().constEnd()) return std::nullopt;
    return *found;
}

QString localeLanguageCode() {
    const QLocale::Language language = QLocale().language();
    if (language == QLocale::C || language == QLocale::AnyLanguage) {
        return QStringLiteral("en");
    }
    // The code names the language alone; a German locale for Austria still gives "de".
    const QString code = QLocale::languageToCode(language);
    return code.isEmpty() ? QStringLiteral("en") : code;
}

}  // namespace NativeCASTools
