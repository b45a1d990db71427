#pragma once

#include "school/NativeMacSchoolNotifications.h"
#include "service/NativeAccount.h"
#include "service/NativeWriteOrder.h"
#include "workspace/NativeWorkspaceTab.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <optional>

class NativeWorkspaceNavigation;

// The settings page's state and flows: the two switches, sign-out and account deletion.
class NativeSettingsPageModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* analyticsConsentKey = "orvanta:analytics-consent-v1";
    // The longest the service logout may hold the local sign-out.
    static constexpr int signOutNetworkBoundMs = 3000;

    struct Callbacks {
        std::function<void(const QString& path)> onOpenWeb;
        std::function<void()> onSignOut;
        std::function<void(bool granted)> onSetAnalyticsConsent;
        // The web view's session cookie: the logout's session when the key store has none.
        std::function<std::optional<QString>()> webSessionToken;
    };
    // The school-update switch of this computer; the real one unless a test gives its own.
    struct SchoolUpdates {
        std::function<QCoro::Task<NativeMacSchoolNotifications::State>()> currentState;
        std::function<QCoro::Task<NativeMacSchoolNotifications::State>(bool)> setEnabled;
        static SchoolUpdates system();
    };

    NativeSettingsPageModel(std::optional<NativeAccount> account, Callbacks callbacks,
                            NativeWorkspaceNavigation& navigation,
                            SchoolUpdates schoolUpdates = SchoolUpdates::system(), QObject* parent = nullptr);

    [[nodiscard]] const std::optional<NativeAccount>& account() const { return m_account; }
    void setAccount(std::optional<NativeAccount> account);
    [[nodiscard]] bool isSignedIn() const { return m_account.has_value(); }
    // The Account row's note: the e-mail address, or a description when signed out.
    [[nodiscard]] QString accountNote() const;

    [[nodiscard]] bool analyticsOn() const { return m_analyticsOn; }
    [[nodiscard]] bool schoolUpdatesOn() const { return m_schoolUpdatesOn; }
    [[nodiscard]] bool schoolUpdatesBusy() const { return m_schoolUpdatesBusy; }
    // The note under "School updates": the last answer's, else what the switch shows.
    [[nodiscard]] QString schoolUpdatesNote() const;
    [[nodiscard]] bool deleteOpen() const { return m_deleteOpen; }
    [[nodiscard]] bool deleteBusy() const { return m_deleteBusy; }
    [[nodiscard]] const std::optional<QString>& deleteError() const { return m_deleteError; }

    // Reads the school-update state afresh (each time the page shows).
    QCoro::Task<void> refresh();
    // A flip of the analytics switch by the user.
    void setAnalytics(bool on);
    // A flip of the school-update switch by the user; ignored while one is running.
    QCoro::Task<void> setSchoolUpdates(bool on);
    // School updates off, the service told (bounded), then the shell's sign-out. A second
    // press while one runs does nothing.
    QCoro::Task<void> signOut();
    [[nodiscard]] bool signingOut() const { return m_signingOut; }
    void openDelete();
    void cancelDelete();
    QCoro::Task<void> deleteAccount();

    void back();
    void open(NativeWorkspaceTab tab);
    void signIn();
    // The service's public privacy page and the support mail; opened by the system's handlers.
    [[nodiscard]] static QUrl privacyURL();
    [[nodiscard]] static QUrl supportURL();
    static void openExternally(const QUrl& url);

signals:
    void changed();

private:
    std::optional<NativeAccount> m_account;
    Callbacks m_callbacks;
    NativeWorkspaceNavigation& m_navigation;
    SchoolUpdates m_schoolUpdates;
    bool m_analyticsOn = false;
    bool m_schoolUpdatesOn = false;
    bool m_schoolUpdatesBusy = false;
    std::optional<QString> m_schoolUpdatesNote;
    NativeWriteOrder m_schoolUpdatesWrites;  // a late refresh never undoes the switch
    bool m_signingOut = false;
    bool m_deleteOpen = false;
    bool m_deleteBusy = false;
    std::optional<QString> m_deleteError;
};

// The service logout, waited for at most `boundMs`; it goes on in the background after that.
QCoro::Task<void> boundedServiceSignOut(int boundMs, std::optional<QString> fallbackToken = std::nullopt);
