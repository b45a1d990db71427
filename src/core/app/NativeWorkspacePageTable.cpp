/*
 * Maps each workspace tab to the function that constructs its page and, for the settings tab, to
 * one that passes a fresh account to the page already showing. build() and renew() both look the
 * tab up in row() and call what they find there. The small functions give constructors with
 * differing parameters one common signature, picking from the inputs what each page takes. Nothing
 * is stored here: a new page belongs to the parent widget it is given.
 */
#include "app/NativeWorkspacePageTable.h"

#include "app/LiveCollaborators.h"

#include "workspace/NativePlaceholderPage.h"
#include "workspace/NativeWorkspaceNavigation.h"

// Pages of the workspace and Today.
#include "workspace/NativeTodayPage.h"
#include "workspace/NativeTodoPage.h"

// Pages of the progress dashboard.
#include "dashboard/NativeDashboardHomePage.h"
#include "dashboard/NativeReviewProgressPage.h"
#include "dashboard/NativeWeekPage.h"
#include "dashboard/NativeYourIBPage.h"

// Pages of study and practice.
#include "study/NativeLexoryPage.h"
#include "study/NativePracticePage.h"
#include "study/NativeStudyPage.h"
#include "study/NativeZevezedaPage.h"

// Pages of CAS and capture tools.
#include "tools/NativeAudioNotesPage.h"
#include "tools/NativeCASLogPage.h"
#include "tools/NativeCASProjectPage.h"
#include "tools/NativeCameraFeedbackPage.h"
#include "tools/NativeDraftEditorPage.h"
#include "tools/NativeScrivanePage.h"

// Pages of the profile, account and preferences.
#include "profile/NativeAccountPage.h"
#include "profile/NativeCustomizationPage.h"
#include "profile/NativeDeviceSyncPage.h"
#include "profile/NativeProfilePage.h"
#include "profile/NativeRemindersPage.h"
#include "profile/NativeSettingsPage.h"

// Pages of the school connection.
#include "schoolpages/NativeInboxPage.h"
#include "schoolpages/NativeSchoolConnectionPage.h"

// One small function per tab builds its page from what the container passes. A page that is
// built replaces its function's placeholder line with its own construction.

namespace {

using Tab = NativeWorkspaceTab;
using Inputs = NativeWorkspacePageInputs;

// The fallback of build(), used when a row has no build function or that function returns null.
QWidget* placeholder(Tab tab, QWidget* parent) {
    return new NativePlaceholderPage(tab, parent);
}

// Some pages take the navigation as a pointer and others as a reference. The pointer is the
// address of the container's own navigation, so it is never null here.
QWidget* dashboardPage(const Inputs& in, QWidget* parent) {
    return new NativeDashboardHomePage(in.callbacks.onOpenWeb, &in.navigation, parent);
}

QWidget* todayPage(const Inputs& in, QWidget* parent) {
    return new NativeTodayPage(in.navigation, in.callbacks.onOpenWeb, parent);
}

// Needs no callback: this page is given the navigation alone.
QWidget* todoPage(const Inputs& in, QWidget* parent) {
    return new NativeTodoPage(in.navigation, parent);
}

QWidget* weekPage(const Inputs& in, QWidget* parent) {
    return new NativeWeekPage(in.callbacks.onOpenWeb, &in.navigation, parent);
}

QWidget* remindersPage(const Inputs& in, QWidget* parent) {
    return new NativeRemindersPage(in.callbacks.onOpenWeb, in.navigation, parent);
}

QWidget* reviewProgressPage(const Inputs& in, QWidget* parent) {
    return new NativeReviewProgressPage(&in.navigation, parent);
}

QWidget* yourIBPage(const Inputs& in, QWidget* parent) {
    return new NativeYourIBPage(&in.navigation, parent);
}

QWidget* inboxPage(const Inputs& in, QWidget* parent) {
    return new NativeInboxPage(in.callbacks.onOpenWeb, in.navigation, parent);
}

QWidget* casLogPage(const Inputs& in, QWidget* parent) {
    return new NativeCASLogPage(in.navigation, parent);
}

QWidget* casProjectPage(const Inputs& in, QWidget* parent) {
    return new NativeCASProjectPage(in.navigation, parent);
}

QWidget* practicePage(const Inputs& in, QWidget* parent) {
    return new NativePracticePage(in.navigation, parent);
}

QWidget* zevezedaPage(const Inputs& in, QWidget* parent) {
    return new NativeZevezedaPage(in.navigation, parent);
}

QWidget* lexoryPage(const Inputs& in, QWidget* parent) {
    return new NativeLexoryPage(in.navigation, parent);
}

QWidget* cameraFeedbackPage(const Inputs& in, QWidget* parent) {
    return new NativeCameraFeedbackPage(in.navigation, parent);
}

QWidget* audioNotesPage(const Inputs& in, QWidget* parent) {
    return new NativeAudioNotesPage(in.navigation, parent);
}

// Both callbacks have the type std::function<void()>, so the compiler would accept them in the
// wrong order: the overlay comes first, Dispatch second.
QWidget* scrivanePage(const Inputs& in, QWidget* parent) {
    return new NativeScrivanePage(in.callbacks.onLaunchOverlay, in.callbacks.onShowDispatch, in.navigation, parent);
}

QWidget* draftEditorPage(const Inputs& in, QWidget* parent) {
    return new NativeDraftEditorPage(in.navigation, parent);
}

QWidget* studyPage(const Inputs& in, QWidget* parent) {
    return new NativeStudyPage(in.navigation, parent);
}

QWidget* profilePage(const Inputs& in, QWidget* parent) {
    return new NativeProfilePage(in.callbacks.onOpenWeb, in.navigation, parent);
}

// The empty braces pass an empty value for the third parameter, which the container has nothing to
// supply for.
QWidget* accountPage(const Inputs& in, QWidget* parent) {
    return new NativeAccountPage(in.callbacks.onOpenWeb, in.navigation, {}, parent);
}

// Here the parent comes before the last argument, the live actions, unlike in the other page
// functions.
QWidget* schoolConnectionPage(const Inputs& in, QWidget* parent) {
    return new NativeSchoolConnectionPage(in.callbacks.onOpenWeb, in.navigation, parent,
                                          liveSchoolConnectionActions());
}

QWidget* customizationPage(const Inputs& in, QWidget* parent) {
    return new NativeCustomizationPage(in.callbacks.onOpenWeb, in.navigation, parent);
}

// The one page function that passes no navigation. The first braces group the way back to the app
// with the callback that takes a new session token.
QWidget* deviceSyncPage(const Inputs& in, QWidget* parent) {
    return new NativeDeviceSyncPage({in.callbacks.onReturnToApp, in.callbacks.onSessionEstablished}, {}, parent);
}

// The one page function that reads the account. It may still be empty, because the container
// builds its first page before its first load has ended; renewSettingsPage() delivers the account
// later. The braces group four callbacks by position, so their order must match the page's own
// struct.
QWidget* settingsPage(const Inputs& in, QWidget* parent) {
    return new NativeSettingsPage(in.account,
                                  {in.callbacks.onOpenWeb, in.callbacks.onSignOut, in.callbacks.onSetAnalyticsConsent,
                                   in.callbacks.webSessionToken},
                                  in.navigation, NativeSettingsPageModel::SchoolUpdates::system(), parent);
}

// The settings page takes the account whenever the container's account load ends.
void renewSettingsPage(QWidget* page, const Inputs& in) {
    // The cast is unchecked. It holds because only the settings row names this function, and
    // because the container passes the tab its page was built for.
    static_cast<NativeSettingsPage*>(page)->model().setAccount(in.account);
}

}  // namespace

namespace NativeWorkspacePageTable {

// There is no default case, so a compiler that warns about unhandled enum values can point out a
// tab added without a row. Rows with a single entry leave renew null, which renew() takes as
// nothing to do.
NativeWorkspacePageRow row(NativeWorkspaceTab tab) {
    switch (tab) {
        case Tab::dashboard:
            return {dashboardPage};
        case Tab::today:
            return {todayPage};
        case Tab::todo:
            return {todoPage};
        case Tab::week:
            return {weekPage};
        case Tab::reminders:
            return {remindersPage};
        case Tab::progress:
            return {reviewProgressPage};
        case Tab::yourIB:
            return {yourIBPage};
        case Tab::toolsInbox:
            return {inboxPage};
        case Tab::toolsCAS:
            return {casLogPage};
        case Tab::toolsCASProject:
            return {casProjectPage};
        case Tab::toolsPractice:
            return {practicePage};
        case Tab::toolsZevezeda:
            return {zevezedaPage};
        case Tab::lexory:
            return {lexoryPage};
        case Tab::toolsCamera:
            return {cameraFeedbackPage};
        case Tab::toolsAudio:
            return {audioNotesPage};
        case Tab::toolsScrivane:
            return {scrivanePage};
        case Tab::draftEditor:
            return {draftEditorPage};
        case Tab::study:
            return {studyPage};
        case Tab::profile:
            return {profilePage};
        case Tab::account:
            return {accountPage};
        case Tab::schoolConnection:
            return {schoolConnectionPage};
        case Tab::customization:
            return {customizationPage};
        case Tab::sync:
            return {deviceSyncPage};
        case Tab::settings:
            return {settingsPage, renewSettingsPage};
    }
    // Reached only by a value without a case. The row then has two null functions, and build()
    // falls back to the placeholder.
    return {};
}

QWidget* build(NativeWorkspaceTab tab, const NativeWorkspacePageInputs& inputs, QWidget* parent) {
    const NativeWorkspacePageRow entry = row(tab);
    // For Tab::week this calls weekPage(inputs, parent); an empty row gives null, and the next
    // step fills in the placeholder. The caller therefore gets a page in both cases.
    QWidget* page = entry.build ? entry.build(inputs, parent) : nullptr;
    if (!page) page = placeholder(tab, parent);
    // Every page is found the same way whatever it is: by the tab it shows.
    page->setProperty("tab", NativeWorkspaceTabs::rawValue(tab));
    return page;
}

// A page with no renew function keeps its state untouched: for Tab::today the row is {todayPage},
// so the call ends without effect. A null page, such as one already deleted behind the container's
// QPointer, is accepted and ignored.
void renew(NativeWorkspaceTab tab, QWidget* page, const NativeWorkspacePageInputs& inputs) {
    if (!page) return;
    const NativeWorkspacePageRow entry = row(tab);
    if (entry.renew) entry.renew(page, inputs);
}

}  // namespace NativeWorkspacePageTable
