/*
 * Classifies URLs and paths by comparing them with fixed route lists and query items. Paths are
 * compared percent-decoded, while a query that is passed on to another page keeps its encoding.
 * Dispatch takes precedence over the native feature routes, because both can share the path
 * "/dashboard". Route lists are built once, on first use, and matching is case-sensitive except
 * for OAuth hosts.
 */
#include "app/NativeRoutes.h"

#include "appcore/BuiltIn.h"

#include <QUrlQuery>

namespace NativeRoutes {

namespace {

QString pathOf(const QUrl& url) {
    return url.path(QUrl::FullyDecoded);
}

QList<std::pair<QString, QString>> queryItemsOf(const QUrl& url) {
    if (!url.isValid() || !url.hasQuery()) return {};
    return QUrlQuery(url).queryItems(QUrl::FullyDecoded);
}

bool hasItemNamed(const QList<std::pair<QString, QString>>& items, const QString& name) {
    for (const auto& item : items) {
        if (item.first == name) return true;
    }
    return false;
}

}  // namespace

const QStringList& nativeStudentFeatureRoutes() {
    static const QStringList routes{
        QStringLiteral("/dashboard"),
        QStringLiteral("/dashboard/your-ib"),
        QStringLiteral("/today"),
        QStringLiteral("/todo"),
        QStringLiteral("/tools/inbox"),
        QStringLiteral("/tools/hub/inbox"),
        QStringLiteral("/tools/cas-log"),
        QStringLiteral("/tools/cas-project"),
        QStringLiteral("/tools/practice"),
        QStringLiteral("/tools/zevezeda"),
        QStringLiteral("/lexory"),
        QStringLiteral("/tool/camera"),
        QStringLiteral("/tools/camera"),
        QStringLiteral("/tools/hub/camera"),
        QStringLiteral("/tool/audio"),
        QStringLiteral("/tools/audio"),
        QStringLiteral("/tools/hub/audio"),
        QStringLiteral("/tool/scrivane"),
        QStringLiteral("/tools/hub/scrivane"),
        QStringLiteral("/draft-editor"),
        QStringLiteral("/sync"),
    };
    return routes;
}

const QStringList& oauthHosts() {
    static const QStringList hosts = [] {
        QStringList result;
        for (const char* host : BuiltIn::oauthHosts) result << QString::fromLatin1(host);
        return result;
    }();
    return hosts;
}

bool isOAuthHost(const QString& host) {
    // Only the argument is lower-cased, so the built-in hosts must be stored in lower case to
    // match. The whole host has to be equal; a subdomain of a listed host does not count.
    return !host.isEmpty() && oauthHosts().contains(host.toLower());
}

QString rootIntentPath(const QUrl& url) {
    const QString chat = QStringLiteral("/chat");
    // The second test catches a bare "?", where a query exists but is empty.
    if (!url.hasQuery() || url.query().isEmpty()) return chat;
    const auto items = queryItemsOf(url);
    const QString query = url.query(QUrl::FullyEncoded);
    // The order of the tests sets the precedence: "?type=essay&review=1" goes to
    // "/review?type=essay&review=1", although "type" alone would lead to "/ia/feedback". These
    // tests look at names only, whereas "setup" also needs the value "profile".
    if (hasItemNamed(items, QStringLiteral("review"))) return QStringLiteral("/review?") + query;
    for (const char* name : {"upload", "type", "subject", "ref"}) {
        if (hasItemNamed(items, QString::fromLatin1(name))) return QStringLiteral("/ia/feedback?") + query;
    }
    for (const auto& item : items) {
        if (item.first == QLatin1String("setup") && item.second == QLatin1String("profile")) {
            return QStringLiteral("/profile/setup?") + query;
        }
    }
    return chat;
}

bool isDispatchRoute(const QUrl& url) {
    const QString path = pathOf(url);
    if (path == QLatin1String("/dashboard/dispatch") ||
        path.startsWith(QLatin1String("/dashboard/dispatch/"))) {
        return true;
    }
    // Past this point only the dashboard itself is left. "/dashboard/dispatch-x" ends here, since
    // the prefix test above requires a slash after "dispatch".
    if (path != QLatin1String("/dashboard") && path != QLatin1String("/dashboard/")) return false;
    for (const auto& item : queryItemsOf(url)) {
        if (item.first == QLatin1String("view") && item.second == QLatin1String("dispatch")) return true;
    }
    return false;
}

bool isNativeStudentFeatureRoute(const QUrl& url) {
    // Without this check "/dashboard?view=dispatch" would count as a feature route, as its path is
    // in the list. The lookup below is exact, so "/today/" does not match "/today".
    if (isDispatchRoute(url)) return false;
    return nativeStudentFeatureRoutes().contains(pathOf(url));
}

bool isBlocked(const QString& path) {
    static const QStringList subtrees{
        QStringLiteral("/schools"),        QStringLiteral("/wearables"), QStringLiteral("/lp"),
        QStringLiteral("/what-to-expect"), QStringLiteral("/"),          QStringLiteral("/guides"),
        QStringLiteral("/students"),
    };
    for (const QString& entry : subtrees) {
        // The added slash keeps matches to whole segments: "/schools/a" is blocked, "/schoolsa" is
        // not. It also keeps the "/" entry from blocking everything, since its prefix becomes
        // "//".
        if (path == entry || path.startsWith(entry + QLatin1Char('/'))) return true;
    }
    // Blocked as an exact path only; "/teachers/a" gets through, unlike pages below the subtrees
    // above.
    return path == QLatin1String("/teachers");
}

}  // namespace NativeRoutes
