/*
 * Pins down what the shell decides about addresses: whether a navigation, a popup, a response or a
 * media request is let through, refused or turned into something else. The policy functions are
 * called directly with plain values, without a web view, so each check is input against expected
 * decision. Navigations and popups are driven by tables whose rows feed one parameterised test
 * each; the remaining tests cover the host and route lists those decisions agree with, the
 * rewriting of sign-in addresses, and the small state machine behind the offline notice. When a
 * rule changes, a neighbouring lookalike row usually shows where its edge lies.
 */
#include "app/NativeRoutes.h"
#include "app/ShellHosts.h"
#include "app/ShellNavigationPolicy.h"

#include "CaseName.h"

#include <gtest/gtest.h>

// Readable failures: gtest finds these beside the types.
void PrintTo(const ShellNavigationDecision& d, std::ostream* out) {
    *out << "verdict " << static_cast<int>(d.verdict) << ", effect " << static_cast<int>(d.effect)
         << ", path \"" << d.path.toStdString() << "\", url \"" << d.url.toString().toStdString() << "\"";
}
void PrintTo(const ShellPopupDecision& d, std::ostream* out) {
    *out << "kind " << static_cast<int>(d.kind) << ", url \"" << d.url.toString().toStdString() << "\"";
}

namespace {

using Verdict = ShellNavigationDecision::Verdict;
using Effect = ShellNavigationDecision::Effect;

// One navigation and the complete decision expected for it. The first three fields describe the
// case, the other four the outcome. Text is held as UTF-8 literals and becomes QString or QUrl
// only in the test body.
struct ActionRow {
    // gtest needs a different name for each case of a suite, made of letters, digits and
    // underscores only, so no dashes or spaces here.
    const char* name;
    const char* url;
    bool mainFrame;
    Verdict verdict;
    Effect effect;
    // The path part is decoded while the query keeps its encoding: "/to%64ay" gives "/today", but
    // "?from=web&t=a%20b" stays as written. An empty query keeps its question mark, as in
    // "/today?". Rows with another effect leave this empty.
    const char* path;       // loadPath
    const char* targetUrl;  // openExternally, startSignIn
};

constexpr bool top = true;        // the main frame
constexpr bool subFrame = false;  // a sub-frame

// The instantiated cases run under the suite name Table/NavigationAction, apart from the plain
// TEST()s below that use NavigationAction itself. A test filter has to allow for both spellings.
class NavigationAction : public ::testing::TestWithParam<ActionRow> {};

// The table also fixes which rule wins when several fit. "/dashboard" is a native page, yet with
// view=dispatch it opens Dispatch, and one matching `view` item among several is enough. Subtree
// rules stop at a slash, so "/tools/tutorlens/live" launches the overlay and "/tools/tutorlensx"
// does not. Some rules take the exact path only: "/wearables/digital" launches the overlay, while
// anything below it goes to the browser.
TEST_P(NavigationAction, Decides) {
    const ActionRow& row = GetParam();
    ShellNavigationAction action;
    action.url = QUrl(QString::fromUtf8(row.url));
    action.targetsMainFrame = row.mainFrame;
    const ShellNavigationDecision expected{row.verdict, row.effect, QString::fromUtf8(row.path),
                                           QUrl(QString::fromUtf8(row.targetUrl))};
    // The whole decision is compared, so a row also fails when the policy fills in a path or an
    // address that its effect does not use.
    EXPECT_EQ(ShellNavigationPolicy::decideAction(action), expected) << row.url;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, NavigationAction, ::testing::Values(
    // Native pages: the path and its query go to the shell's load.
    ActionRow{"todayWithQuery", "https://app.orvanta.com/today?from=web&t=a%20b", top, Verdict::cancel, Effect::loadPath, "/today?from=web&t=a%20b", ""},
    ActionRow{"todayEmptyQuery", "https://app.orvanta.com/today?", top, Verdict::cancel, Effect::loadPath, "/today?", ""},
    ActionRow{"dashboardPlain", "https://app.orvanta.com/dashboard", top, Verdict::cancel, Effect::loadPath, "/dashboard", ""},
    ActionRow{"yourIB", "https://app.orvanta.com/dashboard/your-ib", top, Verdict::cancel, Effect::loadPath, "/dashboard/your-ib", ""},
    ActionRow{"encodedNativePath", "https://app.orvanta.com/to%64ay", top, Verdict::cancel, Effect::loadPath, "/today", ""},
    ActionRow{"nativeOnThisComputer", "http://127.0.0.1:8080/tools/practice?n=5", top, Verdict::cancel, Effect::loadPath, "/tools/practice?n=5", ""},
    ActionRow{"nativeOnPreview", "https://pr-12.orvanta-preview.app/sync", top, Verdict::cancel, Effect::loadPath, "/sync", ""},
    ActionRow{"nativeOnPublicSite", "https://www.orvanta.com/lexory", top, Verdict::cancel, Effect::loadPath, "/lexory", ""},
    ActionRow{"nativeTrailingSlashStaysWeb", "https://app.orvanta.com/today/", top, Verdict::allow, Effect::none, "", ""},
    ActionRow{"weekIsNotIntercepted", "https://app.orvanta.com/week", top, Verdict::allow, Effect::none, "", ""},
    // Dispatch Mode.
    ActionRow{"dashboardViewDispatch", "https://app.orvanta.com/dashboard?view=dispatch", top, Verdict::cancel, Effect::showDispatch, "", ""},
    ActionRow{"dispatchAnyViewItem", "https://app.orvanta.com/dashboard?view=x&view=dispatch", top, Verdict::cancel, Effect::showDispatch, "", ""},
    ActionRow{"dashboardSlashDispatch", "https://app.orvanta.com/dashboard/?view=dispatch", top, Verdict::cancel, Effect::showDispatch, "", ""},
    ActionRow{"dispatchSubtree", "https://app.orvanta.com/dashboard/dispatch/pair", top, Verdict::cancel, Effect::showDispatch, "", ""},
    ActionRow{"dispatchOtherCase", "https://app.orvanta.com/dashboard?view=Dispatch", top, Verdict::cancel, Effect::loadPath, "/dashboard?view=Dispatch", ""},
    // The overlay.
    ActionRow{"tutorlens", "https://app.orvanta.com/tools/tutorlens", top, Verdict::cancel, Effect::launchOverlay, "", ""},
    ActionRow{"belowTutorlens", "https://app.orvanta.com/tools/tutorlens/live?x=1", top, Verdict::cancel, Effect::launchOverlay, "", ""},
    ActionRow{"tutorlensLookalike", "https://app.orvanta.com/tools/tutorlensx", top, Verdict::allow, Effect::none, "", ""},
    ActionRow{"wearablesDigital", "https://www.orvanta.com/wearables/digital", top, Verdict::cancel, Effect::launchOverlay, "", ""},
    ActionRow{"belowWearablesDigital", "https://www.orvanta.com/wearables/digital/x", top, Verdict::cancel, Effect::openExternally, "", "https://www.orvanta.com/wearables/digital/x"},
    ActionRow{"overlayScheme", "orvanta://overlay", top, Verdict::cancel, Effect::launchOverlay, "", ""},
    ActionRow{"overlaySchemeInFrame", "orvanta://overlay?x=1", subFrame, Verdict::cancel, Effect::launchOverlay, "", ""},
    // Sign-in goes to the default browser on the public website; callbacks stay.
    ActionRow{"oauthStart", "https://app.orvanta.com/api/auth/oauth/google?next=%2Fchat", top, Verdict::cancel, Effect::startSignIn, "", "https://www.orvanta.com/api/auth/oauth/google?next=%2Fchat&native=1"},
    ActionRow{"oauthStartKeepsNative", "https://app.orvanta.com/api/auth/oauth/microsoft?native=0", top, Verdict::cancel, Effect::startSignIn, "", "https://www.orvanta.com/api/auth/oauth/microsoft?native=0"},
    ActionRow{"oauthStartFromDevServer", "http://localhost:3000/api/auth/oauth/google", top, Verdict::cancel, Effect::startSignIn, "", "https://www.orvanta.com/api/auth/oauth/google?native=1"},
    ActionRow{"oauthCallback", "https://app.orvanta.com/api/auth/oauth/google/callback?code=x", top, Verdict::allow, Effect::none, "", ""},
    ActionRow{"oauthCallbackAnywhere", "https://app.orvanta.com/api/auth/oauth/x/y/callbackz", top, Verdict::allow, Effect::none, "", ""},
    // The site root becomes an application page.
    ActionRow{"rootWithoutQuery", "https://www.orvanta.com/", top, Verdict::cancel, Effect::loadPath, "/chat", ""},
    ActionRow{"rootWithoutPath", "https://www.orvanta.com", top, Verdict::cancel, Effect::loadPath, "/chat", ""},
    ActionRow{"rootEmptyQuery", "https://app.orvanta.com/?", top, Verdict::cancel, Effect::loadPath, "/chat", ""},
    ActionRow{"rootReview", "https://www.orvanta.com/?review=abc&upload=1", top, Verdict::cancel, Effect::loadPath, "/review?review=abc&upload=1", ""},
    ActionRow{"rootUpload", "https://www.orvanta.com/?subject=bio&x=%20", top, Verdict::cancel, Effect::loadPath, "/ia/feedback?subject=bio&x=%20", ""},
    ActionRow{"rootRef", "https://www.orvanta.com/?ref", top, Verdict::cancel, Effect::loadPath, "/ia/feedback?ref", ""},
    ActionRow{"rootSetupProfile", "https://www.orvanta.com/?setup=profile", top, Verdict::cancel, Effect::loadPath, "/profile/setup?setup=profile", ""},
    ActionRow{"rootSetupOther", "https://www.orvanta.com/?setup=other", top, Verdict::cancel, Effect::loadPath, "/chat", ""},
    // Public-site pages go to the default browser.
    ActionRow{"doubleSlash", "https://app.orvanta.com//evil", top, Verdict::cancel, Effect::openExternally, "", "https://app.orvanta.com//evil"},
    ActionRow{"belowStudents", "https://www.orvanta.com/students/pricing", top, Verdict::cancel, Effect::openExternally, "", "https://www.orvanta.com/students/pricing"},
    ActionRow{"schools", "https://www.orvanta.com/schools", top, Verdict::cancel, Effect::openExternally, "", "https://www.orvanta.com/schools"},
    ActionRow{"schoolsLookalike", "https://www.orvanta.com/schoolsx", top, Verdict::allow, Effect::none, "", ""},
    ActionRow{"teachers", "https://www.orvanta.com/teachers", top, Verdict::cancel, Effect::openExternally, "", "https://www.orvanta.com/teachers"},
    ActionRow{"belowTeachers", "https://www.orvanta.com/teachers/resources", top, Verdict::allow, Effect::none, "", ""},
    ActionRow{"webPage", "https://app.orvanta.com/chat", top, Verdict::allow, Effect::none, "", ""},
    ActionRow{"serviceDomain", "https://orvanta.com/chat", top, Verdict::allow, Effect::none, "", ""},
    // Frames, other sites and sign-in providers.
    ActionRow{"iframeOtherSite", "https://example.com/embed", subFrame, Verdict::allow, Effect::none, "", ""},
    ActionRow{"iframeNativeRoute", "https://app.orvanta.com/today", subFrame, Verdict::allow, Effect::none, "", ""},
    ActionRow{"otherSite", "https://example.com/page", top, Verdict::cancel, Effect::openExternally, "", "https://example.com/page"},
    ActionRow{"lookalikeDomain", "https://evilorvanta.com/today", top, Verdict::cancel, Effect::openExternally, "", "https://evilorvanta.com/today"},
    ActionRow{"domainAsLabel", "https://orvanta.com.evil.net/today", top, Verdict::cancel, Effect::openExternally, "", "https://orvanta.com.evil.net/today"},
    ActionRow{"googleSignIn", "https://accounts.google.com/o/oauth2/v2/auth?x=1", top, Verdict::allow, Effect::none, "", ""},
    ActionRow{"microsoftSignIn", "https://login.microsoftonline.com/common/oauth2", top, Verdict::allow, Effect::none, "", ""},
    ActionRow{"previewPage", "https://pr-12.orvanta-preview.app/chat", top, Verdict::allow, Effect::none, "", ""},
    // Schemes: only the page's own mail and phone links go to the desktop. Everything else the
    // view cannot show is cancelled, in every frame: an allowed one the engine would hand to
    // the desktop by itself (the app's own sign-in link, files, other programs' schemes).
    ActionRow{"mailto", "mailto:help@orvanta.com?subject=Hi", top, Verdict::cancel, Effect::openExternally, "", "mailto:help@orvanta.com?subject=Hi"},
    ActionRow{"tel", "tel:+15551234", top, Verdict::cancel, Effect::openExternally, "", "tel:+15551234"},
    ActionRow{"mailtoInFrame", "mailto:help@orvanta.com", subFrame, Verdict::cancel, Effect::none, "", ""},
    ActionRow{"telInFrame", "tel:+15551234", subFrame, Verdict::cancel, Effect::none, "", ""},
    ActionRow{"appSchemeOtherHost", "orvanta://open?path=/today", top, Verdict::cancel, Effect::none, "", ""},
    ActionRow{"appSignIn", "orvanta://auth?token=stranger-token", top, Verdict::cancel, Effect::none, "", ""},
    ActionRow{"appSignInInFrame", "orvanta://auth?token=stranger-token", subFrame, Verdict::cancel, Effect::none, "", ""},
    ActionRow{"appSignInCapitals", "ORVANTA://AUTH?token=stranger-token", top, Verdict::cancel, Effect::none, "", ""},
    ActionRow{"localFile", "file:///etc/passwd", top, Verdict::cancel, Effect::none, "", ""},
    ActionRow{"localFileInFrame", "file:///etc/passwd", subFrame, Verdict::cancel, Effect::none, "", ""},
    ActionRow{"otherProgramsScheme", "smb://files.example/share", top, Verdict::cancel, Effect::none, "", ""},
    ActionRow{"unknownSchemeInFrame", "weird-scheme:payload", subFrame, Verdict::cancel, Effect::none, "", ""},
    ActionRow{"aboutBlank", "about:blank", top, Verdict::allow, Effect::none, "", ""},
    ActionRow{"aboutBlankInFrame", "about:blank", subFrame, Verdict::allow, Effect::none, "", ""},
    ActionRow{"dataUrl", "data:text/html,hi", top, Verdict::allow, Effect::none, "", ""},
    ActionRow{"noUrl", "", top, Verdict::allow, Effect::none, "", ""}
), testsupport::CaseName());
// clang-format on

TEST(NavigationAction, DownloadAttributeWinsOverEveryRoute) {
    // The address is a native page, which the shell would otherwise cancel and load itself, so the
    // expected verdict can only come from the download flag being looked at first.
    ShellNavigationAction action;
    action.url = QUrl(QStringLiteral("https://app.orvanta.com/today"));
    action.isDownload = true;
    EXPECT_EQ(ShellNavigationPolicy::decideAction(action).verdict, Verdict::download);
}

TEST(NavigationAction, AppWorkRunsAfterAnsweringAndHandOffsBefore) {
    const auto decide = [](const char* url) {
        // The frame is left at its default, which has to mean the main frame: in a sub-frame
        // "/today" is merely allowed, and there would be no work to run after the answer.
        ShellNavigationAction action;
        action.url = QUrl(QString::fromLatin1(url));
        return ShellNavigationPolicy::decideAction(action);
    };
    // These three lead to loadPath, launchOverlay and again loadPath, the last because the site
    // root is replaced by "/chat". Such effects wait until the engine has its answer.
    EXPECT_TRUE(decide("https://app.orvanta.com/today").runsAfterAnswer());
    EXPECT_TRUE(decide("https://app.orvanta.com/tools/tutorlens").runsAfterAnswer());
    EXPECT_TRUE(decide("https://www.orvanta.com/").runsAfterAnswer());
    // Dispatch stays inside the app but is on the "before" side all the same, together with
    // openExternally and startSignIn in the next two lines. A new effect has to be put on one side
    // or the other.
    EXPECT_FALSE(decide("https://app.orvanta.com/dashboard?view=dispatch").runsAfterAnswer());
    EXPECT_FALSE(decide("https://example.com/").runsAfterAnswer());
    EXPECT_FALSE(decide("https://app.orvanta.com/api/auth/oauth/google").runsAfterAnswer());
}

TEST(NativeRoutes, ListsTheSharedRoutesAndBlocksPublicPages) {
    // The number is fixed on purpose of the check: adding or removing a native route has to be
    // matched here.
    EXPECT_EQ(NativeRoutes::nativeStudentFeatureRoutes().size(), 21);
    // Being blocked does not settle a navigation by itself: the root is blocked here, yet in the
    // table above it turns into an application page such as "/chat".
    EXPECT_TRUE(NativeRoutes::isBlocked(QStringLiteral("/")));
    // A reference that starts with two slashes names a host, not a path, so "//x" loaded as a path
    // could lead to another site.
    EXPECT_TRUE(NativeRoutes::isBlocked(QStringLiteral("//x")));
    EXPECT_TRUE(NativeRoutes::isBlocked(QStringLiteral("/lp/spring")));
    EXPECT_TRUE(NativeRoutes::isBlocked(QStringLiteral("/what-to-expect")));
    // A trailing slash below a blocked section does not take the page out of it.
    EXPECT_TRUE(NativeRoutes::isBlocked(QStringLiteral("/guides/ee/")));
    // The match ends at a path segment: "/guides" covers "/guides/ee/" but not a longer word that
    // merely begins the same way.
    EXPECT_FALSE(NativeRoutes::isBlocked(QStringLiteral("/guidesx")));
    // Here the exact path alone is blocked. "/teachers" goes to the browser in the table, while
    // "/teachers/" and "/teachers/resources" stay in the shell.
    EXPECT_FALSE(NativeRoutes::isBlocked(QStringLiteral("/teachers/")));
    // A null path counts as not blocked, so a caller cannot use this answer to tell whether there
    // was a path at all.
    EXPECT_FALSE(NativeRoutes::isBlocked(QString()));
    // A Dispatch address is never a native page, even though "/dashboard" is one.
    EXPECT_FALSE(NativeRoutes::isNativeStudentFeatureRoute(
        QUrl(QStringLiteral("https://a.orvanta.com/dashboard?view=dispatch"))));
}

// The two questions guard different things. Navigation in the shell accepts internal hosts, while
// popup windows and the microphone need a trusted one, so a preview page may be browsed but its
// popups go to the browser and its microphone request is refused.
TEST(ShellHosts, InternalAndTrustedDifferOnPreviewsAndThePublicSite) {
    for (const char* host : {"orvanta.com", "app.orvanta.com", "a.b.orvanta.com", "localhost", "127.0.0.1"}) {
        EXPECT_TRUE(ShellHosts::isInternal(QString::fromLatin1(host))) << host;
        EXPECT_TRUE(ShellHosts::isTrusted(QString::fromLatin1(host))) << host;
    }
    // Previews are the case that separates the two lists; making them trusted would also change
    // the previewHost popup rows and the microphone check below.
    EXPECT_TRUE(ShellHosts::isInternal(QStringLiteral("pr-1.orvanta-preview.app")));
    EXPECT_FALSE(ShellHosts::isTrusted(QStringLiteral("pr-1.orvanta-preview.app")));
    EXPECT_TRUE(ShellHosts::isInternal(QStringLiteral("www.orvanta.com")));
    // Each entry defeats a simpler comparison: "evilorvanta.com" ends like the service's domain
    // but without the dot, and "orvanta.com.evil.net" only begins like it. The bare
    // "orvanta-preview.app" is refused although its subdomains are internal. The Google host is
    // neither, so the table's permission for its sign-in page comes from a separate rule.
    for (const char* host : {"", "evilorvanta.com", "orvanta.com.evil.net", "localhost.evil.net",
                             "orvanta-preview.app", "accounts.google.com"}) {
        EXPECT_FALSE(ShellHosts::isInternal(QString::fromLatin1(host))) << host;
        EXPECT_FALSE(ShellHosts::isTrusted(QString::fromLatin1(host))) << host;
    }
}

using PopupKind = ShellPopupDecision::Kind;
constexpr bool userClick = true;   // the page asked in answer to the user
constexpr bool noGesture = false;  // a script asked by itself

// One request for a new window and the kind of answer expected. The address to open is not a
// column, because a hand-off has to pass on the requested one unchanged.
struct PopupRow {
    const char* name;
    const char* url;
    bool userInitiated;
    PopupKind kind;
};

// Runs as Table/Popup, one case for each row.
class Popup : public ::testing::TestWithParam<PopupRow> {};

// A gesture widens what is possible but does not open everything: file:, unknown schemes and the
// app's own sign-in link are dropped even after a click. Without one, a trusted page still opens a
// window and the support page still goes to the browser, while about:blank, mailto: and preview
// hosts change to drop.
TEST_P(Popup, OpensAWindowHandsOffOrDrops) {
    const PopupRow& row = GetParam();
    const QUrl url(QString::fromUtf8(row.url));
    const ShellPopupDecision decision = ShellNavigationPolicy::decidePopup(url, row.userInitiated);
    EXPECT_EQ(decision.kind, row.kind);
    // Only a hand-off is checked for its address; for openWindow and drop the table leaves
    // decision.url open.
    if (row.kind == PopupKind::openExternally) {
        EXPECT_EQ(decision.url, url);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Popup, ::testing::Values(
    PopupRow{"trustedPage", "https://app.orvanta.com/report/42", userClick, PopupKind::openWindow},
    PopupRow{"thisComputer", "http://localhost:3000/print", userClick, PopupKind::openWindow},
    PopupRow{"support", "https://app.orvanta.com/support", userClick, PopupKind::openExternally},
    PopupRow{"belowSupport", "https://orvanta.com/support/ticket?id=1", userClick, PopupKind::openExternally},
    PopupRow{"supportLookalike", "https://app.orvanta.com/supportive", userClick, PopupKind::openWindow},
    PopupRow{"previewHost", "https://pr-1.orvanta-preview.app/report", userClick, PopupKind::openExternally},
    PopupRow{"publicSiteIsTrusted", "https://www.orvanta.com/guides", userClick, PopupKind::openWindow},
    PopupRow{"otherSite", "https://example.com/", userClick, PopupKind::openExternally},
    PopupRow{"signInProvider", "https://accounts.google.com/o/oauth2", userClick, PopupKind::openExternally},
    PopupRow{"aboutBlank", "about:blank", userClick, PopupKind::openWindow},
    PopupRow{"noUrl", "", userClick, PopupKind::openWindow},
    PopupRow{"mailto", "mailto:help@orvanta.com", userClick, PopupKind::openExternally},
    PopupRow{"appSignIn", "orvanta://auth?token=stranger-token", userClick, PopupKind::drop},
    PopupRow{"localFile", "file:///etc/passwd", userClick, PopupKind::drop},
    PopupRow{"unknownScheme", "weird-scheme:payload", userClick, PopupKind::drop},
    // Without a gesture only the service's own pages open.
    PopupRow{"trustedPageByScript", "https://app.orvanta.com/report/42", noGesture, PopupKind::openWindow},
    PopupRow{"supportByScript", "https://app.orvanta.com/support", noGesture, PopupKind::openExternally},
    PopupRow{"otherSiteByScript", "https://example.com/", noGesture, PopupKind::drop},
    PopupRow{"previewHostByScript", "https://pr-1.orvanta-preview.app/report", noGesture, PopupKind::drop},
    PopupRow{"aboutBlankByScript", "about:blank", noGesture, PopupKind::drop},
    PopupRow{"mailtoByScript", "mailto:help@orvanta.com", noGesture, PopupKind::drop},
    PopupRow{"appSignInByScript", "orvanta://auth?token=stranger-token", noGesture, PopupKind::drop}
), testsupport::CaseName());
// clang-format on

TEST(NavigationResponse, AttachmentsAndUnshownTypesDownload) {
    using ShellNavigationPolicy::decideResponse;
    // The disposition is compared without regard to case and wins even though the second argument
    // says that the type can be shown.
    EXPECT_EQ(decideResponse(QStringLiteral("ATTACHMENT; filename=\"a.pdf\""), true), Verdict::download);
    EXPECT_EQ(decideResponse(QStringLiteral("attachment"), true), Verdict::download);
    // Only the disposition type before the first semicolon counts. A search for the word anywhere
    // in the header would turn this page into a download because of its file name.
    EXPECT_EQ(decideResponse(QStringLiteral("inline; filename=attachment.pdf"), true), Verdict::allow);
    // No header at all leaves the decision to the second argument: true shows the response, false
    // downloads it.
    EXPECT_EQ(decideResponse(std::nullopt, true), Verdict::allow);
    EXPECT_EQ(decideResponse(std::nullopt, false), Verdict::download);
    // An explicit "inline" cannot force the view to show a type that it is unable to display.
    EXPECT_EQ(decideResponse(QStringLiteral("inline"), false), Verdict::download);
}

TEST(MediaPermission, OnlyTheMicrophoneOnTrustedHosts) {
    using ShellNavigationPolicy::grantsMedia;
    const QUrl app(QStringLiteral("https://app.orvanta.com"));
    EXPECT_TRUE(grantsMedia(app, ShellMediaRequest::microphone));
    EXPECT_FALSE(grantsMedia(app, ShellMediaRequest::camera));
    // A combined request is refused as a whole; it is not cut down to the microphone part, which
    // would have been granted alone.
    EXPECT_FALSE(grantsMedia(app, ShellMediaRequest::cameraAndMicrophone));
    EXPECT_FALSE(grantsMedia(app, ShellMediaRequest::other));
    // The loopback address is trusted over plain http and with any port here, since the host is
    // what makes the difference.
    EXPECT_TRUE(grantsMedia(QUrl(QStringLiteral("http://127.0.0.1:8080")), ShellMediaRequest::microphone));
    // A preview host is internal but not trusted, and this permission goes by trust.
    EXPECT_FALSE(
        grantsMedia(QUrl(QStringLiteral("https://pr-1.orvanta-preview.app")), ShellMediaRequest::microphone));
    EXPECT_FALSE(grantsMedia(QUrl(QStringLiteral("https://example.com")), ShellMediaRequest::microphone));
    // An address without a host matches no trusted one, so an unknown origin gets nothing.
    EXPECT_FALSE(grantsMedia(QUrl(), ShellMediaRequest::microphone));
}

TEST(NativeSignIn, MovesToThePublicWebsiteOverHttps) {
    using ShellNavigationPolicy::nativeSignInURL;
    EXPECT_EQ(
        nativeSignInURL(QUrl(QStringLiteral("http://user@localhost:3000/api/auth/oauth/google?a=1&a=2#f"))),
        QUrl(QStringLiteral("https://user@www.orvanta.com/api/auth/oauth/google?a=1&a=2&native=1#f")));
    // The item's presence is what counts, not its value: a bare "native" keeps a second one from
    // being added.
    EXPECT_EQ(nativeSignInURL(QUrl(QStringLiteral("https://app.orvanta.com/api/auth/oauth/x?native"))),
              QUrl(QStringLiteral("https://www.orvanta.com/api/auth/oauth/x?native")));
    // The result is an optional, and an invalid address yields no value. The comparisons above
    // also fail if the optional is empty, so they need no separate check.
    EXPECT_FALSE(nativeSignInURL(QUrl()).has_value());
}

// The pairs below read as "a load is under way" and "the offline notice is up". The same state
// variable is carried from step to step, so each expectation depends on all the events before it.
TEST(LoadState, OnlyAFailedLoadShowsOffline) {
    using ShellNavigationPolicy::nextLoadState;
    ShellLoadState state;
    state = nextLoadState(state, ShellLoadEvent::started);
    EXPECT_EQ(state, (ShellLoadState{true, false}));
    // A load the policy cancels, or that a newer load replaces, is not a network failure.
    state = nextLoadState(state, ShellLoadEvent::stopped);
    EXPECT_EQ(state, (ShellLoadState{false, false}));
    // The failure ends the load and raises the notice in one step: {true, false} after the start
    // becomes {false, true}.
    state = nextLoadState(nextLoadState(state, ShellLoadEvent::started), ShellLoadEvent::failed);
    EXPECT_EQ(state, (ShellLoadState{false, true}));
    // Only a finished load takes the notice down.
    state = nextLoadState(nextLoadState(state, ShellLoadEvent::started), ShellLoadEvent::stopped);
    // Stopping ends the load only. The notice raised by the earlier failure stays, because a
    // cancelled attempt says nothing about whether the network is back.
    EXPECT_EQ(state, (ShellLoadState{false, true}));
    state = nextLoadState(state, ShellLoadEvent::started);
    // Both values can be true together: a retry is running while the notice still stands.
    EXPECT_EQ(state, (ShellLoadState{true, true}));
    state = nextLoadState(state, ShellLoadEvent::finished);
    EXPECT_EQ(state, (ShellLoadState{false, false}));
}

TEST(LoadState, EngineOutcomesMapToEvents) {
    using ShellNavigationPolicy::loadEventFor;
    using Info = QWebEngineLoadingInfo;
    // For a status other than failed, these cases map one to one to an event; the domain and the
    // code begin to matter with LoadFailedStatus.
    EXPECT_EQ(loadEventFor(Info::LoadStartedStatus, Info::NoErrorDomain, 0), ShellLoadEvent::started);
    EXPECT_EQ(loadEventFor(Info::LoadSucceededStatus, Info::NoErrorDomain, 0), ShellLoadEvent::finished);
    EXPECT_EQ(loadEventFor(Info::LoadStoppedStatus, Info::NoErrorDomain, 0), ShellLoadEvent::stopped);
    // Same status and domain as the last check of this test, which expects `failed`; only the code
    // differs, -3 against -2. The mapping therefore has to look at the code too, or a load that
    // was merely broken off would raise the offline notice.
    EXPECT_EQ(loadEventFor(Info::LoadFailedStatus, Info::InternalErrorDomain, -3), ShellLoadEvent::stopped);
    // An HTTP error status means that a server answered, so the network works. The load counts as
    // finished, which also takes down a notice left from before.
    EXPECT_EQ(loadEventFor(Info::LoadFailedStatus, Info::HttpStatusCodeDomain, 502),
              ShellLoadEvent::finished);
    // Connection, name lookup and certificate errors all leave the user without an answer from the
    // site, so each of these domains leads to the offline notice.
    EXPECT_EQ(loadEventFor(Info::LoadFailedStatus, Info::ConnectionErrorDomain, -102),
              ShellLoadEvent::failed);
    EXPECT_EQ(loadEventFor(Info::LoadFailedStatus, Info::DnsErrorDomain, -105), ShellLoadEvent::failed);
    EXPECT_EQ(loadEventFor(Info::LoadFailedStatus, Info::CertificateErrorDomain, -202),
              ShellLoadEvent::failed);
    // Codes of the internal domain are failures unless they are singled out, as -3 is above.
    EXPECT_EQ(loadEventFor(Info::LoadFailedStatus, Info::InternalErrorDomain, -2), ShellLoadEvent::failed);
}

}  // namespace
