#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The route tests the web shell applies to addresses of the web application.
namespace NativeRoutes {

// The paths that have a native workspace page, compared exactly against a URL's path. The
// page's click-interception script carries the same list.
[[nodiscard]] const QStringList& nativeStudentFeatureRoutes();

// The identity providers' sign-in hosts, whose pages may show inside the shell.
[[nodiscard]] const QStringList& oauthHosts();
[[nodiscard]] bool isOAuthHost(const QString& host);

// The application page a visit to the site root stands for, keeping the root's query.
[[nodiscard]] QString rootIntentPath(const QUrl& url);

// "/dashboard/dispatch" and below, or "/dashboard" with view=dispatch among its query items.
[[nodiscard]] bool isDispatchRoute(const QUrl& url);

// A path with a native page, unless it is a Dispatch route. The query is ignored.
[[nodiscard]] bool isNativeStudentFeatureRoute(const QUrl& url);

// Public-site paths the shell never shows: the root and every path that begins with "//",
// several marketing subtrees, and "/teachers" itself.
[[nodiscard]] bool isBlocked(const QString& path);

}  // namespace NativeRoutes
