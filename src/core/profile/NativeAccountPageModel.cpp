/*
 * Keeps the account page's state and runs its requests: loading the account, testing and claiming
 * a username, and uploading a photo. Typed text is normalised, then tested after a pause, and only
 * a name found available can be claimed. Two write orders hand out tickets, one for name tests and
 * one for account answers, so that an older answer does not replace a newer one. The claim and the
 * upload share the saving flag, so neither starts while the other runs. The changed signal tells
 * the page to read the state again.
 */
#include "profile/NativeAccountPageModel.h"

#include "common/Characters.h"
#include "common/LogCategories.h"
#include "common/Text.h"
#include "platform/FilePicker.h"
#include "platform/Services.h"
#include "profile/ProfileAvatar.h"
#include "service/NativeAPIClient.h"
#include "service/PageCall.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent>

#include <qcorofuture.h>
#include <qcorotimer.h>

namespace {

// Split at the spaces to make the picker's name filter, so an extension added here needs a space
// before it.
const char* const photoExtensions = "jpg jpeg png heic heif";

}  // namespace

NativeAccountPageModel::NativeAccountPageModel(std::function<void(const QString&)> onOpenWeb,
                                               NativeWorkspaceNavigation& navigation, Timings timings,
                                               QObject* parent)
    : QObject(parent), m_onOpenWeb(std::move(onOpenWeb)), m_navigation(navigation), m_timings(timings) {
    m_checkDelay.setSingleShot(true);
    m_checkDelay.setInterval(m_timings.checkDelayMs);
    // Ticket and name are read when the timer fires, not when it starts. They still belong
    // together, because a change of the normalised name goes through scheduleCheck(), which renews
    // the ticket and restarts the wait.
    connect(&m_checkDelay, &QTimer::timeout, this,
            [this] { runCheck(m_checkTicket, normalizedName(m_username)); });
}

QString NativeAccountPageModel::fieldText(const QString& typed) {
    QString kept;
    const QString lower = typed.toLower();
    // Drops white space inside the name as well as around it: "Jo Doe" becomes "jodoe". The cut to
    // 20 comes afterwards, so removed spaces do not use up the length.
    for (const QChar c : lower) {
        if (!common::isWhitespaceOrNewline(c)) kept.append(c);
    }
    return common::characterPrefix(kept, 20);
}

QString NativeAccountPageModel::normalizedName(const QString& field) {
    return common::trimmed(field).toLower();
}

bool NativeAccountPageModel::followsRule(const QString& name) {
    // Expects a normalised name, since capitals fail here: "jo_doe1" passes, while "jo" is too
    // short and "jo.doe" has a character outside the set.
    static const QRegularExpression rule(QStringLiteral("^[a-z0-9_]{3,20}$"));
    return rule.match(name).hasMatch();
}

QString NativeAccountPageModel::availabilityText(UsernameAvailability availability) {
    switch (availability) {
        case UsernameAvailability::idle:
            return QStringLiteral("3–20 lowercase letters, numbers or underscores.");
        case UsernameAvailability::checking:
            return QStringLiteral("Checking username…");
        case UsernameAvailability::available:
            return QStringLiteral("Username available.");
        case UsernameAvailability::unavailable:
            return QStringLiteral(
                "Use 3–20 lowercase letters, numbers or underscores; this username may also already be "
                "taken.");
    }
    return {};
}

bool NativeAccountPageModel::usernameChanged() const {
    const QString name = normalizedName(m_username);
    // An empty field is no change, even for an account that has a username, so clearing the field
    // can neither start a test nor enable saving.
    if (name.isEmpty()) return false;
    const QString current = m_account ? m_account->username.value_or(QString()) : QString();
    return name != current;
}

bool NativeAccountPageModel::canSaveUsername() const {
    // Availability belongs to the current name, because scheduleCheck() resets it whenever that
    // name changes.
    return usernameChanged() && m_availability == UsernameAvailability::available && !m_saving;
}

void NativeAccountPageModel::setUsername(const QString& text) {
    const QString field = fieldText(text);
    const QString before = normalizedName(m_username);
    m_username = field;
    // Typing a space leaves the name as it was, so its test and result stand.
    if (normalizedName(field) != before) {
        scheduleCheck();
    }
    // Needed even when the name is the same: the widget may hold a space that was dropped here,
    // and the page corrects its text on this signal.
    emit changed();
}

void NativeAccountPageModel::scheduleCheck() {
    // A newer name makes every test still running stale.
    m_checkTicket = m_checks.begin();
    m_checkDelay.stop();
    m_saved = false;
    // The account's own name needs no request, and a name that breaks the rule is refused locally;
    // only the remaining case starts the timer.
    if (!usernameChanged()) {
        m_availability = UsernameAvailability::idle;
    } else if (!followsRule(normalizedName(m_username))) {
        m_availability = UsernameAvailability::unavailable;
    } else {
        m_availability = UsernameAvailability::checking;
        m_checkDelay.start();
    }
    emit changed();
}

// The name is taken by value, as the coroutine can outlast the string the timer's lambda passed
// in.
QCoro::Task<void> NativeAccountPageModel::runCheck(quint64 ticket, QString name) {
    auto call = runPageCall(
        this, PageTicket::latest(m_checks, ticket), PageBusy(),
        [name] { return NativeAPIClient::usernameAvailability(name); },
        [this](NativeUsernameAvailability answer) {
            m_availability = answer.available ? UsernameAvailability::available : UsernameAvailability::unavailable;
        },
        // An unanswered test says nothing either way.
        [this](const QString&) {
            qCInfo(common::lcProfile) << "the username availability check failed";
            // Back to idle, so saving stays disabled until a later test succeeds.
            m_availability = UsernameAvailability::idle;
        });
    co_await std::move(call);
}

QCoro::Task<void> NativeAccountPageModel::load() {
    // A load or a save started later may have written already.
    auto call = runPageCall(
        this, PageTicket::unwritten(m_loads), PageBusy(), [] { return NativeAPIClient::account(); },
        [this](NativeAccount loaded) {
            // Stored before the name is compared, because usernameChanged() below reads it.
            m_account = std::move(loaded);
            m_error.reset();
            const QString before = normalizedName(m_username);
            m_username = fieldText(m_account->username.value_or(QString()));
            // A name that now equals the account's (or a first load) tests afresh: idle or a check.
            if (normalizedName(m_username) != before || !usernameChanged()) scheduleCheck();
        },
        [this](const QString& failure) { m_error = failure; });
    co_await std::move(call);
}

QCoro::Task<void> NativeAccountPageModel::saveUsername() {
    if (!canSaveUsername()) co_return;
    // Fixed at the press: the field can still be edited while the claim is under way.
    const QString name = normalizedName(m_username);
    // The claim's failure always shows; its account only where no newer load has written.
    const quint64 ticket = m_loads.begin();
    m_saved = false;
    m_error.reset();
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_saving),
        [name]() -> QCoro::Task<NativeAccount> {
            // The account is read after the claim, so the answer carries the username as it stands
            // then.
            co_await NativeAPIClient::claimUsername(name);
            co_return co_await NativeAPIClient::account();
        },
        [this, ticket, name](NativeAccount refreshed) {
            if (m_loads.mayWrite(ticket)) {
                m_loads.wrote(ticket);
                m_account = std::move(refreshed);
            }
            const QString before = normalizedName(m_username);
            // Replaces whatever was typed during the claim. If the account comes without a
            // username, the claimed name fills the field.
            m_username = fieldText(m_account->username.value_or(name));
            m_availability = UsernameAvailability::idle;
            // Must run before the saved flag is set, because scheduleCheck() clears that flag.
            if (normalizedName(m_username) != before) scheduleCheck();
            m_saved = true;
            // Shows the saved state now, before the wait below begins.
            emit changed();
            // "Saved" shows a while; the page stays busy until it goes.
            return thenWhileAlive(this, QCoro::sleepFor(std::chrono::milliseconds(m_timings.savedMs)),
                                  [this] { m_saved = false; });
        },
        [this](const QString& failure) { m_error = failure; });
    co_await std::move(call);
}

QCoro::Task<void> NativeAccountPageModel::choosePhoto(QWidget* dialogParent) {
    if (!canChoosePhoto()) co_return;
    // The page can be closed while the dialog is open or the image is being prepared, so this
    // pointer is tested after each of those waits before a member is touched.
    QPointer<NativeAccountPageModel> self(this);
    // Set before the first wait, so a second press finds canChoosePhoto() false while the dialog
    // is still open.
    m_choosingPhoto = true;
    emit changed();
    const auto finish = [self] {
        if (!self) return;
        self->m_choosingPhoto = false;
        emit self->changed();
    };

    platform::FilePicker::Request request;
    request.nameFilters.append(platform::FilePicker::nameFilter(
        QStringLiteral("Images"), QString::fromLatin1(photoExtensions).split(u' ')));
    request.startIn = platform::FilePicker::Folder::pictures;
    const std::optional<QString> file =
        co_await platform::Services::instance().filePicker().chooseFile(dialogParent, std::move(request));
    if (!self) co_return;
    if (!file) {
        // A cancelled dialog is not an error: the flag is cleared and an earlier message stays.
        finish();
        co_return;
    }
    // Decoding and scaling a camera photo takes a while: off the main thread.
    QFuture<std::optional<QString>> preparing =
        QtConcurrent::run([path = *file] { return profileAvatarDataURL(path); });
    const std::optional<QString> dataURL = co_await preparing;
    if (!self) co_return;
    if (!dataURL) {
        // Set before finish(), whose signal makes the page show it.
        m_error = QStringLiteral("That image could not be prepared. Choose a JPEG, PNG or HEIC image.");
        finish();
        co_return;
    }
    m_error.reset();
    const quint64 ticket = m_loads.begin();
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_saving),
        [url = *dataURL]() -> QCoro::Task<NativeAccount> {
            co_await NativeAPIClient::saveAvatar(url);
            co_return co_await NativeAPIClient::account();
        },
        [this, ticket](NativeAccount refreshed) {
            // Only the account is replaced; a username being typed stays in the field.
            if (m_loads.mayWrite(ticket)) {
                m_loads.wrote(ticket);
                m_account = std::move(refreshed);
            }
            m_choosingPhoto = false;
        },
        [this](const QString& failure) {
            // The choosing flag is cleared on failure too, or the photo button would stay blocked.
            m_error = failure;
            m_choosingPhoto = false;
        });
    co_await std::move(call);
}

void NativeAccountPageModel::back() {
    m_navigation.back(NativeWorkspaceTab::profile);
}

void NativeAccountPageModel::signIn() {
    // Calling an empty std::function would throw, so without a handler this does nothing.
    if (m_onOpenWeb) m_onOpenWeb(QStringLiteral("/native-login"));
}
