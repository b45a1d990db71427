// Converted school documents reach the app's own page: whatever comes out of the sanitiser
// holds no script or style element, no event attribute, no link but relative, http, https or
// mailto, and stays within its size limit.
#include "FuzzInput.h"
#include "common/HtmlSanitizer.h"

#include <QRegularExpression>

namespace {

// The scheme of an address as a browser reads it (blanks and control characters dropped), or
// empty for a relative one.
QString schemeOf(const QString& href) {
    QString address;
    for (QChar c : href) {
        if (c.unicode() > 0x20) address.append(c);
    }
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address[i];
        if (c == u'/' || c == u'?' || c == u'#' || c == u'\\') return {};
        if (c == u':') return address.left(i).toLower();
    }
    return {};
}

QString unescaped(QString value) {
    value.replace(QLatin1String("&quot;"), QLatin1String("\""));
    value.replace(QLatin1String("&lt;"), QLatin1String("<"));
    value.replace(QLatin1String("&gt;"), QLatin1String(">"));
    value.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<QString> sanitized = common::HtmlSanitizer::sanitize(fuzz::bytes(data, size));
    if (!sanitized) return 0;
    if (sanitized->size() > common::HtmlSanitizer::maximumOutputCharacters) __builtin_trap();
    const QString lower = sanitized->toLower();
    if (lower.contains(QLatin1String("<script")) || lower.contains(QLatin1String("<style"))) __builtin_trap();
    // Text is escaped, so every "<" opens a tag the sanitiser wrote: name, then name="value" pairs.
    static const QRegularExpression tag(
        QStringLiteral("<([a-z0-9]+)((?: [a-z-]+=\"[^\"]*\")*)>|</[a-z0-9]+>"));
    static const QRegularExpression attribute(QStringLiteral(" ([a-z-]+)=\"([^\"]*)\""));
    qsizetype at = 0;
    while ((at = sanitized->indexOf(u'<', at)) >= 0) {
        const QRegularExpressionMatch match = tag.match(*sanitized, at, QRegularExpression::NormalMatch,
                                                        QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch()) __builtin_trap();
        for (auto it = attribute.globalMatch(match.captured(2)); it.hasNext();) {
            const QRegularExpressionMatch pair = it.next();
            const QString name = pair.captured(1);
            if (name.startsWith(QLatin1String("on"))) __builtin_trap();
            if (name == QLatin1String("href")) {
                const QString scheme = schemeOf(unescaped(pair.captured(2)));
                if (!scheme.isEmpty() && scheme != QLatin1String("http") &&
                    scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
                    __builtin_trap();
            }
            if (name == QLatin1String("style") && unescaped(pair.captured(2)).contains(u'('))
                __builtin_trap();
        }
        at += match.capturedLength(0);
    }
    return 0;
}
