/*
 * Picks the service address: the trimmed settings override when it passes the checks, otherwise
 * the built-in one.
 */
#include "appcore/ServiceBaseURL.h"

#include "appcore/BuiltIn.h"
#include "common/Text.h"
#include "common/UserDefaults.h"

#include <QUrl>

namespace ServiceBaseURL {

QString resolved() {
    const QString builtIn = QString::fromLatin1(BuiltIn::serviceURL);
    QString text =
        common::trimmed(common::UserDefaults::string(QString::fromLatin1(overrideKey)).value_or(QString()));
    if (text.isEmpty()) return builtIn;
    // StrictMode rejects malformed text, where the default tolerant mode would try to repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return builtIn;
    if (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

}  // namespace ServiceBaseURL
