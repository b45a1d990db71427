/*
 * Sorts hosts by exact or suffix comparison with built-in names; both public checks lower the case
 * first, because the helpers compare case-sensitively.
 */
#include "app/ShellHosts.h"

#include "appcore/BuiltIn.h"

namespace ShellHosts {

namespace {

// The dot before the domain keeps lookalikes out: for example.org, a.example.org matches and
// badexample.org does not.
bool isServiceDomainOrSubdomain(const QString& host) {
    const QString domain = QString::fromLatin1(BuiltIn::serviceDomain);
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

bool isThisComputer(const QString& host) {
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
}

}  // namespace

bool isInternal(const QString& host) {
    const QString lower = host.toLower();
    if (lower.isEmpty()) return false;
    return isServiceDomainOrSubdomain(lower) || lower == QLatin1String(BuiltIn::publicWebsiteHost) ||
           isThisComputer(lower) || lower.endsWith(QLatin1String(BuiltIn::previewHostSuffix));
}

bool isTrusted(const QString& host) {
    const QString lower = host.toLower();
    if (lower.isEmpty()) return false;
    return isServiceDomainOrSubdomain(lower) || isThisComputer(lower);
}

}  // namespace ShellHosts
