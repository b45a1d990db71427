// The route table and the navigation policy on any address a page could name.
#include "FuzzInput.h"
#include "app/NativeRoutes.h"
#include "app/ShellNavigationPolicy.h"
#include "workspace/NativeWorkspaceNavigation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::text(data, size);
    // QUrl takes any text, and a malformed one gives an invalid address. That is passed on as
    // well, so the policy and the route checks must cope with it.
    const QUrl url(text);
    for (const bool mainFrame : {true, false}) {
        const ShellNavigationDecision decision = ShellNavigationPolicy::decideAction({url, mainFrame, false});
        // Nothing but mail, phone and web addresses ever leaves for the desktop.
        if (decision.effect == ShellNavigationDecision::Effect::openExternally) {
            // The scheme is read from the address in the decision, not from the input, because
            // that is the one handed out to be opened.
            const QString scheme = decision.url.scheme().toLower();
            if (scheme != QLatin1String("mailto") && scheme != QLatin1String("tel") &&
                scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
                __builtin_trap();
            }
        }
    }
    for (const bool gesture : {true, false}) {
        const ShellPopupDecision popup = ShellNavigationPolicy::decidePopup(url, gesture);
        // Without a gesture, a popup may open externally only if the scheme of its address starts
        // with "http", which covers https: "mailto:x" would trap. With a gesture this check lets
        // every scheme pass.
        if (popup.kind == ShellPopupDecision::Kind::openExternally && !gesture &&
            !url.scheme().startsWith(QLatin1String("http"), Qt::CaseInsensitive)) {
            __builtin_trap();
        }
    }
    (void)ShellNavigationPolicy::nativeSignInURL(url);
    (void)NativeRoutes::rootIntentPath(url);
    (void)NativeRoutes::isDispatchRoute(url);
    (void)NativeRoutes::isNativeStudentFeatureRoute(url);
    (void)NativeRoutes::isBlocked(text);
    (void)NativeWorkspaceNavigation::route(text);
    (void)NativeWorkspaceNavigation::query(text);
    return 0;
}
