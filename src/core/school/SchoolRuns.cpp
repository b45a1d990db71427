// The school watcher's short runs in place of the daemon (discovery, sign-in and reconnect), the
// learning request, and what their output and input say.
#include "school/SchoolWatcherService.h"

#include "common/Clock.h"
#include "school/SchoolFiles.h"
#include "school/SchoolPlatformStatus.h"
#include "school/WatcherTimers.h"
#include "school/WatcherToken.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

// Starts a run, keeps it in m_loginProcesses until it finishes and limits its time. Throws when
// the start fails, in which case onEnd is not called; nothing is connected yet at that point, so
// the object can be deleted directly.
platform::ChildProcess* SchoolWatcherService::launchRun(platform::ChildProcess::Setup setup,
                                                        std::function<void(platform::ChildProcess*)> onEnd) {
    auto* raw = new platform::ChildProcess(std::move(setup), this);
    if (const std::optional<QString> failure = raw->start()) {
        delete raw;
        throw SchoolWatcherError(SchoolWatcherError::Kind::launch, *failure);
    }
    // Remembered at launch, so the end handler can tell whether m_stopEpoch has moved while the
    // run was going.
    const int epoch = m_stopEpoch;
    // onEnd comes last: the run has left the list by then, so a callback that starts another run
    // is not refused because of this one. deleteLater() only takes effect back in the event loop,
    // so raw is still valid when onEnd reads its output and properties.
    connect(raw, &platform::ChildProcess::finished, this, [this, raw, epoch, onEnd = std::move(onEnd)] {
        raw->deleteLater();
        std::erase_if(m_loginProcesses,
                      [raw](const QPointer<platform::ChildProcess>& p) { return p == raw; });
        // True for a sign-in that took over the daemon's token in runLogin(). The pointer and the
        // token are cleared before the restart below.
        if (m_daemon == raw) {
            m_daemon = nullptr;
            m_daemonToken.reset();
            emit daemonChanged();
        }
        // A run ended by stop() (sign-out, disconnect, quit) does not bring the daemon back.
        if (epoch == m_stopEpoch) restartWithCurrentSession();
        onEnd(raw);
    });
    // The mark is set before terminate(), so it is already there when the finished handler passes
    // the run to discoveryFailure().
    m_collaborators.timers->schedule(m_collaborators.runTimeout, raw, [raw] {
        raw->setProperty("timedOut", true);
        raw->terminate();
    });
    m_loginProcesses.emplace_back(raw);
    return raw;
}

// Throws when the new run may not go alongside those still going. A running discovery refuses both
// kinds, a running sign-in refuses only a discovery, and two sign-ins may run together.
void SchoolWatcherService::refuseClashingRun(bool discovery) const {
    bool discovering = false;
    bool signingIn = false;
    // Entries whose process is already gone are null and are skipped. A run without the
    // "discovery" property counts as a sign-in.
    for (const QPointer<platform::ChildProcess>& run : m_loginProcesses) {
        if (!run) continue;
        (run->property("discovery").toBool() ? discovering : signingIn) = true;
    }
    // A discovery moves the profile it signed in with over the found platform's own, and only
    // at its end does it know which platform that is: any sign-in may be the one it replaces.
    // Two discoveries would also share the one discovery profile, which a browser holds alone.
    if (discovering) throw SchoolWatcherError(SchoolWatcherError::Kind::discoveryRunning);
    if (discovery && signingIn) throw SchoolWatcherError(SchoolWatcherError::Kind::signInRunning);
}

// Starts a sign-in run in place of the daemon. Everything that can be refused beforehand (a
// clashing run, a missing script or runtime) is checked before stopDaemon(), so those errors leave
// the daemon running.
void SchoolWatcherService::runLogin(const QString& platformId, const QString& label, const QUrl& url,
                                    const QString& profileKey, std::function<void()> onFinished) {
    refuseClashingRun(false);
    std::optional<QString> handOver;
    // Copied before stopDaemon(), so the run can get the token whatever happens to m_daemonToken
    // there. A token without the prefix is not handed over.
    if (m_daemonToken && WatcherToken::hasPrefix(*m_daemonToken)) handOver = m_daemonToken;
    const std::optional<QString> script = scriptPath();
    QStringList arguments{script.value_or(QString()),
                          option("login", platformId),
                          option("label", label),
                          option("url", url.toString(QUrl::FullyEncoded)),
                          option("profile-key", profileKey),
                          option("base-url", baseURL())};
    if (handOver) arguments << QStringLiteral("--token-stdin");
    std::optional<platform::ChildProcess::Setup> setup = script ? makeProcess(arguments) : std::nullopt;
    // Asks for the runtime, yet this call still ends in runtimeMissing below, because setup is
    // empty without a script; the sign-in has to be started again later.
    if (!script) m_collaborators.ensureRuntimeInstalled();
    if (!setup) throw SchoolWatcherError(SchoolWatcherError::Kind::runtimeMissing);
    stopDaemon();
    // The token goes through standard input as one line, because command-line arguments can be
    // seen by other processes; --token-stdin announces it.
    if (handOver) setup->standardInput = (*handOver + QLatin1Char('\n')).toUtf8();
    platform::ChildProcess* raw = launchRun(
        std::move(*setup), [onFinished = std::move(onFinished)](platform::ChildProcess*) { onFinished(); });
    // A run that holds the token stands in as the daemon until it ends, when the handler in
    // launchRun() clears both members.
    if (handOver) {
        m_daemon = raw;
        m_daemonToken = handOver;
        emit daemonChanged();
    }
}

void SchoolWatcherService::validateSchoolURL(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    const bool secure = scheme == QLatin1String("https") && !host.isEmpty();
    const bool local = scheme == QLatin1String("http") &&
                       (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1"));
    if ((!secure && !local) || !url.userName().isEmpty() || !url.password().isEmpty()) {
        throw SchoolWatcherError(SchoolWatcherError::Kind::invalidLoginURL);
    }
}

// Turns free text into an id of at most 80 characters from the allowed set. Each stretch of other
// characters becomes one hyphen, and hyphens at the ends are removed: "My School!! 2" gives
// "my-school-2", and "École 7" gives "cole-7". Text with no usable character gives an empty
// string, which openLogin() refuses.
QString SchoolWatcherService::normalizedPlatformID(const QString& text) {
    static const QString allowed = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789_-");
    const QString lower = text.trimmed().toLower();
    QString result;
    bool lastWasOther = false;
    for (const char32_t scalar : lower.toUcs4()) {
        // The range check must come before the cast, which keeps only 16 bits: U+10061 would
        // otherwise be taken for "a" (U+0061).
        const bool ok = scalar < 0x80 && allowed.contains(QChar(static_cast<char16_t>(scalar)));
        if (ok) {
            result += QChar(static_cast<char16_t>(scalar));
        } else if (!lastWasOther) {
            result += QLatin1Char('-');
        }
        lastWasOther = !ok;
        // Checked after each step that adds at most one character, so the loop stops at exactly
        // 80.
        if (result.size() > 79) break;
    }
    while (result.startsWith(QLatin1Char('-'))) result.remove(0, 1);
    while (result.endsWith(QLatin1Char('-'))) result.chop(1);
    return result;
}

// Finds the connection in a discovery run's output, searching from the end so that the last marked
// line counts. If that line cannot be decoded the result is nullopt; earlier marked lines are not
// tried.
std::optional<SchoolPlatformConnection> SchoolWatcherService::parseDiscoveryOutput(const QString& output) {
    static const QRegularExpression breaks(
        QStringLiteral("\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    const QStringList lines = output.split(breaks, Qt::SkipEmptyParts);
    const QString marker = QStringLiteral("ORVANTA_SCHOOL_CONNECTED\t");
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->startsWith(marker)) continue;
        const QJsonDocument document = QJsonDocument::fromJson(line->mid(marker.size()).toUtf8());
        try {
            // Text that is no JSON gives a null document and so an empty object, which decode()
            // refuses for its missing fields.
            return SchoolPlatformConnection::decode(document.object());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Picks the message for a discovery that gave no connection. A timeout goes before any code the
// run printed, and a printed code counts even if the run exited with success.
QString SchoolWatcherService::discoveryFailure(const QString& output, bool exitedWithSuccess, bool timedOut) {
    if (timedOut)
        return QStringLiteral(
            "School sign-in took too long and was stopped. Connect your school again in a moment.");
    static const QRegularExpression failureLine(QStringLiteral("^ORVANTA_SCHOOL_FAILED\\t([a-z_]+)$"),
                                                QRegularExpression::MultilineOption);
    QString code;
    // Goes through all matches, so the last failure line decides; code stays empty when there is
    // none.
    for (auto found = failureLine.globalMatch(output); found.hasNext();) code = found.next().captured(1);
    if (code == QLatin1String("platforms_unavailable")) {
        return QStringLiteral(
            "Orvanta could not load the list of school portals. Connect your school again in a moment.");
    }
    if (code == QLatin1String("no_start_page")) {
        return QStringLiteral("Orvanta has no school portal to open yet. Connect your school again later.");
    }
    if (code == QLatin1String("invalid_platform")) {
        return QStringLiteral("Orvanta named a school portal this computer cannot use.");
    }
    if (code == QLatin1String("not_signed_in")) {
        return QStringLiteral("The browser closed before a signed-in school portal was seen.");
    }
    if (code == QLatin1String("page_timeout")) {
        return QStringLiteral(
            "The school's page took too long to answer, so the sign-in was stopped. Connect "
            "your school again in a moment.");
    }
    if (code == QLatin1String("run_limit")) {
        return QStringLiteral(
            "No signed-in school portal was seen in time, so the sign-in window was closed. "
            "Connect your school again when you are ready.");
    }
    if (code == QLatin1String("browser_timeout")) {
        return QStringLiteral(
            "The browser for the school sign-in took too long to start. Connect your school again "
            "in a moment.");
    }
    if (code == QLatin1String("unsafe_folder")) {
        return QStringLiteral(
            "A folder Orvanta keeps school sign-ins in (inside .orvanta in your home folder) is a link "
            "or a file, so nothing was changed. Make it a plain folder and connect your school again.");
    }
    if (code == QLatin1String("unusable_folder")) {
        return QStringLiteral(
            "The folder Orvanta keeps school sign-ins in (inside .orvanta in your home folder) cannot be "
            "written, so the sign-in was not started. Make it writable for your account (or make room on "
            "its disk) and connect your school again.");
    }
    // Reached with an unknown code, or with no code and a failed exit. A successful exit without a
    // code gets the milder message below.
    if (!code.isEmpty() || !exitedWithSuccess) {
        return QStringLiteral("School sign-in ended with an error. Connect your school again.");
    }
    return QStringLiteral("School sign-in ended without a connection.");
}

// Starts the run that finds the platform by itself, with the same order of checks as runLogin(),
// but without handing over a token. onFinished gets the connection, or nullopt.
void SchoolWatcherService::openDiscovery(
    std::function<void(std::optional<SchoolPlatformConnection>)> onFinished) {
    refuseClashingRun(true);
    const std::optional<QString> script = scriptPath();
    std::optional<platform::ChildProcess::Setup> setup =
        script ? makeProcess({*script, QStringLiteral("--discover"), option("base-url", baseURL())})
               : std::nullopt;
    if (!script) m_collaborators.ensureRuntimeInstalled();
    if (!setup) throw SchoolWatcherError(SchoolWatcherError::Kind::runtimeMissing);
    stopDaemon();
    // Read as it comes and capped, so a chatty run never stalls on a full pipe.
    setup->output = platform::ChildProcess::Output::capture;
    platform::ChildProcess* discovery =
        launchRun(std::move(*setup), [this, onFinished = std::move(onFinished)](platform::ChildProcess* run) {
            const QString output = QString::fromUtf8(run->capturedOutput());
            std::optional<SchoolPlatformConnection> connection = parseDiscoveryOutput(output);
            m_lastDiscoveryFailure.clear();
            // A connection in the output wins even if the run was timed out afterwards. A run
            // marked "stopped" leaves the failure text empty. The text is settled before
            // onFinished is called, so the callback can read it.
            if (!connection && !run->property("stopped").toBool()) {
                m_lastDiscoveryFailure =
                    discoveryFailure(output, run->exitedWithSuccess(), run->property("timedOut").toBool());
            }
            onFinished(std::move(connection));
        });
    // refuseClashingRun() tells the runs apart by this mark; without it a sign-in would be let in
    // beside the discovery.
    discovery->setProperty("discovery", true);
}

void SchoolWatcherService::openLogin(const QString& platform, const QUrl& loginURL,
                                     std::function<void()> onFinished) {
    validateSchoolURL(loginURL);
    const QString id = normalizedPlatformID(platform);
    if (id.isEmpty()) throw SchoolWatcherError(SchoolWatcherError::Kind::invalidPlatform);
    // The id doubles as the profile key, so spellings that normalize alike share one profile; the
    // text as given serves as the label.
    runLogin(id, platform, loginURL, id, std::move(onFinished));
}

namespace {

// Loads the connection with its origin as a checked URL. A missing file and an empty or malformed
// origin both throw connectionMissing, while a well-formed origin that breaks the URL rules throws
// invalidLoginURL.
std::pair<SchoolPlatformConnection, QUrl> savedConnection() {
    const std::optional<SchoolPlatformConnection> connection = SchoolPlatformConnection::load();
    if (!connection) throw SchoolWatcherError(SchoolWatcherError::Kind::connectionMissing);
    const QUrl origin(connection->origin, QUrl::StrictMode);
    if (!origin.isValid() || origin.isEmpty())
        throw SchoolWatcherError(SchoolWatcherError::Kind::connectionMissing);
    SchoolWatcherService::validateSchoolURL(origin);
    return {*connection, origin};
}

}  // namespace

// Uses the stored profile key rather than one derived from the platform id, so the sign-in goes to
// the profile the connection was saved with.
void SchoolWatcherService::openReconnect(std::function<void()> onFinished) {
    const auto [connection, origin] = savedConnection();
    runLogin(connection.platformId, connection.platformLabel, origin, connection.profileKey,
             std::move(onFinished));
}

// Saves the request before opening the school's site in the default browser, so a failed write
// opens nothing. It starts no run and does not stop the daemon.
void SchoolWatcherService::openLearning() {
    const auto [connection, origin] = savedConnection();
    const QJsonObject request =
        SchoolLearningRequest::make(connection, SchoolPlatformStatus::load(), common::Clock::now());
    if (!SchoolFiles::writePrivateFile(SchoolLearningRequest::filePath(),
                                       QJsonDocument(request).toJson(QJsonDocument::Indented))) {
        throw SchoolWatcherError(SchoolWatcherError::Kind::launch,
                                 QStringLiteral("The learning request could not be saved."));
    }
    if (!QDesktopServices::openUrl(origin))
        throw SchoolWatcherError(SchoolWatcherError::Kind::browserOpenFailed);
}
