// The events the page hears from the app: the school connection's, the watcher runtime's and
// Dispatch's states, as window events with their detail.
#include "app/ShellController.h"

#include "common/LogCategories.h"
#include "common/StateFile.h"
#include "dispatch/DispatchModeService.h"
#include "school/SchoolPlatformConnection.h"
#include "school/SchoolPlatformStatus.h"
#include "school/WatcherRuntimeInstaller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace {

// The compact text goes straight into script source, where a JSON object also reads as a
// JavaScript object literal.
QByteArray compactJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

// Builds one statement and runs it in the page: the event x with {"a":1} becomes
// window.dispatchEvent(new CustomEvent('x',{detail:{"a":1}})). The name lands unescaped between
// single quotes, so it must hold no quote or backslash, and detailJson must be a complete JSON
// value, since empty bytes would leave a syntax error.
void ShellController::emitEvent(const QString& event, const QByteArray& detailJson) {
    const QString script = QStringLiteral("window.dispatchEvent(new CustomEvent('") + event +
                           QStringLiteral("',{detail:") + QString::fromUtf8(detailJson) +
                           QStringLiteral("}));");
    // No callback is passed, so the caller never learns whether a listener was there to hear the
    // event.
    m_page->runJavaScript(script, QWebEngineScript::MainWorld);
}

// With no detail given, a listener reads event.detail as null.
void ShellController::emitPlainEvent(const QString& event) {
    m_page->runJavaScript(
        QStringLiteral("window.dispatchEvent(new CustomEvent('") + event + QStringLiteral("'));"),
        QWebEngineScript::MainWorld);
}

// Sends the event whatever state the file is in: detail stays null when there is no content, the
// bytes are not a JSON object or decoding throws.
void ShellController::emitSchoolPlatformStatus() {
    QByteArray detail = "null";
    const std::optional<QByteArray> bytes =
        common::StateFile::read(SchoolPlatformStatus::filePath(), SchoolPlatformStatus::maximumFileBytes,
                                common::lcApp())
            .content();
    if (bytes) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            try {
                // Decoding and encoding again means the page gets the fields the status type
                // writes, not the file's raw text.
                detail = compactJson(SchoolPlatformStatus::decode(document.object()).toJson());
            } catch (const std::exception&) {
                qCInfo(common::lcApp) << "the school status file does not decode; the page gets none";
            }
        }
    }
    emitEvent(QStringLiteral("orvanta:school-platform-status"), detail);
}

void ShellController::emitSchoolRuntimeStatus() {
    const QJsonObject payload =
        QJsonObject::fromVariantMap(WatcherRuntimeInstaller::shared().state().bridgePayload());
    emitEvent(QStringLiteral("orvanta:school-runtime-status"), compactJson(payload));
}

// The four values are read at the moment of the call, so a later change needs another call to
// reach the page.
void ShellController::emitDispatchStatus() {
    const DispatchModeService& dispatch = DispatchModeService::shared();
    emitEvent(QStringLiteral("orvanta:dispatch-status"),
              compactJson({{QStringLiteral("isActive"), dispatch.isActive()},
                           {QStringLiteral("isPaired"), dispatch.isPaired()},
                           {QStringLiteral("alwaysOn"), dispatch.alwaysOn()},
                           {QStringLiteral("phoneName"), dispatch.phoneName()}}));
}

void ShellController::emitSchoolBrowserConnected(const SchoolPlatformConnection& connection) {
    QJsonObject detail{{QStringLiteral("platformLabel"), connection.platformLabel},
                       {QStringLiteral("connectedAt"), connection.connectedAt}};
    // An absent or empty label leaves the key out, so the page sees undefined, not an empty
    // string.
    if (connection.schoolLabel && !connection.schoolLabel->isEmpty()) {
        detail.insert(QStringLiteral("schoolLabel"), *connection.schoolLabel);
    }
    emitEvent(QStringLiteral("orvanta:school-browser-connected"), compactJson(detail));
}

void ShellController::emitSchoolBrowserOpened() {
    emitPlainEvent(QStringLiteral("orvanta:school-browser-opened"));
}

void ShellController::emitSchoolBrowserOpenFailed() {
    emitPlainEvent(QStringLiteral("orvanta:school-browser-open-failed"));
}
