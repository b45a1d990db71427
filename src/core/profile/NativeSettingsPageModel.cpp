/*
 * Holds the state behind the settings page and runs its slow operations as coroutines. A change is
 * stored in a member and announced with changed(), after which the page reads everything again.
 * The model can be destroyed during any co_await, so code after one either checks a QPointer to
 * the model or works on copies taken before. Sign-out and deletion both switch school updates off
 * before they call the shell's onSignOut.
 */
#include "profile/NativeSettingsPageModel.h"

#include "appcore/BuiltIn.h"
#include "common/UserDefaults.h"
#include "service/NativeAPIClient.h"
#include "service/PageCall.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QDesktopServices>
#include <QPointer>

#include <qcorosignal.h>

#include <chrono>

namespace {

// Says when the detached logout has ended; gone once nobody waits for it.
class LogoutFinished : public QObject {
    Q_OBJECT
signals:
    void finished();
};

}  // namespace

QCoro::Task<void> boundedServiceSignOut(int boundMs, std::optional<QString> fallbackToken) {
    // Lives in this coroutine's frame, so it is destroyed when the wait ends, by signal or by
    // timeout.
    auto finished = std::make_unique<LogoutFinished>();
    // The wait is set up before the logout starts, so a logout that ends at once still finds
    // someone listening.
    auto waiting = qCoro(finished.get(), &LogoutFinished::finished, std::chrono::milliseconds(boundMs));
    // The values are passed as parameters, not captured: a coroutine keeps its parameters, while
    // the captures would die with this temporary lambda at its first suspension. With a bound of
    // 3000 ms and a logout of 5 seconds, the caller goes on after 3; at 5 the QPointer is null and
    // nothing is emitted.
    [](QPointer<LogoutFinished> report, std::optional<QString> fallback) -> QCoro::Task<void> {
        co_await NativeAPIClient::signOut(std::move(fallback));
        if (report) emit report->finished();
    }(finished.get(), std::move(fallbackToken));
    (void)co_await std::move(waiting);
}

NativeSettingsPageModel::SchoolUpdates NativeSettingsPageModel::SchoolUpdates::system() {
    return {[] { return NativeMacSchoolNotifications::currentState(); },
            [](bool on) { return NativeMacSchoolNotifications::setEnabled(on); }};
}

NativeSettingsPageModel::NativeSettingsPageModel(std::optional<NativeAccount> account, Callbacks callbacks,
                                                 NativeWorkspaceNavigation& navigation,
                                                 SchoolUpdates schoolUpdates, QObject* parent)
    : QObject(parent),
      m_account(std::move(account)),
      m_callbacks(std::move(callbacks)),
      m_navigation(navigation),
      m_schoolUpdates(std::move(schoolUpdates)) {
    // Just the exact text "granted" counts as consent; "denied" or anything else leaves the switch
    // off.
    m_analyticsOn =
        common::UserDefaults::string(QString::fromLatin1(analyticsConsentKey)) == QStringLiteral("granted");
    // A first value to show until refresh() brings the real state; with nothing stored it is off.
    m_schoolUpdatesOn =
        common::UserDefaults::storedBoolean(QString::fromLatin1(NativeMacSchoolNotifications::enabledKey))
            .value_or(false);
}

void NativeSettingsPageModel::setAccount(std::optional<NativeAccount> account) {
    m_account = std::move(account);
    emit changed();
}

QString NativeSettingsPageModel::accountNote() const {
    return m_account ? m_account->email : QStringLiteral("Profile, identity and account details");
}

QString NativeSettingsPageModel::schoolUpdatesNote() const {
    if (m_schoolUpdatesNote) return *m_schoolUpdatesNote;
    return m_schoolUpdatesOn ? QStringLiteral("On for this computer")
                             : QStringLiteral("Off for this computer");
}

QCoro::Task<void> NativeSettingsPageModel::refresh() {
    QPointer<NativeSettingsPageModel> self(this);
    // The ticket marks when this read began. If the user flips the switch while it waits,
    // setSchoolUpdates() records a later write, and mayWrite() then refuses this older answer.
    const quint64 ticket = m_schoolUpdatesWrites.begin();
    const auto state = co_await m_schoolUpdates.currentState();
    // `self` must be tested first, because the write order is itself a member of the model.
    if (!self || !m_schoolUpdatesWrites.mayWrite(ticket)) co_return;
    m_schoolUpdatesWrites.wrote(ticket);
    m_schoolUpdatesOn = state.on;
    m_schoolUpdatesNote = state.note;
    emit changed();
}

void NativeSettingsPageModel::setAnalytics(bool on) {
    m_analyticsOn = on;
    common::UserDefaults::set(QString::fromLatin1(analyticsConsentKey),
                              on ? QStringLiteral("granted") : QStringLiteral("denied"));
    emit changed();
    if (m_callbacks.onSetAnalyticsConsent) m_callbacks.onSetAnalyticsConsent(on);
}

QCoro::Task<void> NativeSettingsPageModel::setSchoolUpdates(bool on) {
    if (m_schoolUpdatesBusy) co_return;
    QPointer<NativeSettingsPageModel> self(this);
    // The switch shows the wanted position at once, before the service has answered.
    m_schoolUpdatesOn = on;
    m_schoolUpdatesBusy = true;
    const quint64 ticket = m_schoolUpdatesWrites.begin();
    // Recorded now and not after the answer, so that a refresh already under way is refused from
    // this moment.
    m_schoolUpdatesWrites.wrote(ticket);
    emit changed();
    const auto state = co_await m_schoolUpdates.setEnabled(on);
    if (!self) co_return;
    // The answer has the last word: asked for on and answered off, the switch goes back to off.
    m_schoolUpdatesOn = state.on;
    m_schoolUpdatesNote = state.note;
    m_schoolUpdatesBusy = false;
    emit changed();
}

QCoro::Task<void> NativeSettingsPageModel::signOut() {
    if (m_signingOut) co_return;
    QPointer<NativeSettingsPageModel> self(this);
    m_signingOut = true;
    emit changed();
    // The page may go while this runs (the shell hides the workspace): keep what is needed.
    auto schoolUpdates = m_schoolUpdates;
    auto onSignOut = m_callbacks.onSignOut;
    // Read before the first co_await, while the model and its callbacks surely exist.
    std::optional<QString> cookieToken =
        m_callbacks.webSessionToken ? m_callbacks.webSessionToken() : std::nullopt;
    (void)co_await schoolUpdates.setEnabled(false);
    // The logout takes the session before the local sign-out removes it; a slow network never
    // holds the student here for long.
    co_await boundedServiceSignOut(signOutNetworkBoundMs, std::move(cookieToken));
    // Comes before the check of `self` because the local sign-out must happen even if the page has
    // gone. The callback may itself destroy the model, so the members are touched only after the
    // check.
    if (onSignOut) onSignOut();
    if (!self) co_return;
    m_signingOut = false;
    emit changed();
}

void NativeSettingsPageModel::openDelete() {
    // An error from an earlier attempt must not greet the user when the sheet opens again.
    m_deleteError.reset();
    m_deleteOpen = true;
    emit changed();
}

void NativeSettingsPageModel::cancelDelete() {
    if (m_deleteBusy) return;
    m_deleteOpen = false;
    emit changed();
}

QCoro::Task<void> NativeSettingsPageModel::deleteAccount() {
    if (m_deleteBusy) co_return;
    m_deleteError.reset();
    // Once the account is gone the sign-out follows, whether or not the page still shows.
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_deleteBusy),
        [schoolUpdates = m_schoolUpdates, onSignOut = m_callbacks.onSignOut]() -> QCoro::Task<void> {
            // If this throws, the lines below are skipped, so a failed deletion neither switches
            // school updates off nor signs the user out.
            co_await NativeAPIClient::deleteAccount();
            (void)co_await schoolUpdates.setEnabled(false);
            if (onSignOut) onSignOut();
        },
        [this] { m_deleteOpen = false; }, [this](const QString& failure) { m_deleteError = failure; });
    // The sheet is closed by the success handler alone; after a failure it stays open with the
    // message, and the user can try again or cancel.
    co_await std::move(call);
}

void NativeSettingsPageModel::back() {
    m_navigation.back(NativeWorkspaceTab::profile);
}

void NativeSettingsPageModel::open(NativeWorkspaceTab tab) {
    m_navigation.navigate(tab);
}

void NativeSettingsPageModel::signIn() {
    if (m_callbacks.onOpenWeb) m_callbacks.onOpenWeb(QStringLiteral("/native-login"));
}

QUrl NativeSettingsPageModel::privacyURL() {
    return QUrl(QStringLiteral("https://%1/privacy").arg(QString::fromLatin1(BuiltIn::publicWebsiteHost)));
}

QUrl NativeSettingsPageModel::supportURL() {
    // arg() replaces only the lowest-numbered marker, here %1. The %20 stays as the encoded space
    // of the subject, but a second arg() call would overwrite it.
    return QUrl(QStringLiteral("mailto:%1?subject=Orvanta%20support")
                    .arg(QString::fromLatin1(BuiltIn::supportEmail)));
}

void NativeSettingsPageModel::openExternally(const QUrl& url) {
    if (!url.isValid()) return;
    QDesktopServices::openUrl(url);
}

#include "NativeSettingsPageModel.moc"
