#pragma once

#include "service/MultipartForm.h"
#include "service/NativeAPIClientError.h"
#include "service/NativeAccount.h"
#include "service/NativeCompletionCeremony.h"
#include "service/NativeDispatchSnapshot.h"
#include "service/NativeMissionPreferences.h"
#include "service/NativeProfileWorkspace.h"
#include "service/NativeReminder.h"
#include "service/NativeSyncStatus.h"
#include "service/NativeTodayModel.h"
#include "service/NativeTodoContext.h"
#include "service/NativeWorkContext.h"

#include <QByteArray>
#include <QDateTime>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <map>
#include <optional>
#include <vector>

// The REST client of the native workspace pages: one static operation per endpoint, no
// state. Each reads the base URL and the session afresh. Failures throw
// NativeAPIClientError, service::TransportError or service::FileReadError; an answer that
// does not decode throws common::JsonDecodeError unchanged.
// Arguments are taken by value: they must outlive the suspended coroutine.
class NativeAPIClient {
public:
    NativeAPIClient() = delete;

    // Today, missions and work contexts.
    [[nodiscard]] static QCoro::Task<NativeTodayResponse> today();
    // As today(), but nothing when no one is signed in.
    [[nodiscard]] static QCoro::Task<std::optional<NativeTodayResponse>> todayIfSignedIn();
    [[nodiscard]] static QCoro::Task<NativeTodayModel> selectMission(QString taskId);
    [[nodiscard]] static QCoro::Task<NativeTodayModel> swapMission(QString taskId, QString reason);
    [[nodiscard]] static QCoro::Task<NativeTodayModel> correctMission(QString taskId, QString note);
    [[nodiscard]] static QCoro::Task<NativeWorkContext> startWorkContext(NativeMission mission);
    [[nodiscard]] static QCoro::Task<std::optional<NativeWorkContext>> workContext(QString id);
    // Reports the current execution step done; without a current step it sends nothing.
    [[nodiscard]] static QCoro::Task<void> advanceMissionExecution(NativeMission mission);
    [[nodiscard]] static QCoro::Task<std::optional<NativeCompletionCeremony>> latestCompletion();
    [[nodiscard]] static QCoro::Task<NativeMissionHomeworkUploadResponse> uploadMissionHomework(
        QString missionDecisionId, std::optional<QString> contextId, QUrl fileURL);
    [[nodiscard]] static QCoro::Task<NativeMissionCompletionResponse> completeMission(
        NativeTodoContext context);

    // Account, profile, preferences and reminders.
    [[nodiscard]] static QCoro::Task<NativeAccount> account();
    [[nodiscard]] static QCoro::Task<NativeProfileWorkspace> profileWorkspace();
    [[nodiscard]] static QCoro::Task<NativeDispatchSnapshot> dispatchSnapshot();
    [[nodiscard]] static QCoro::Task<NativeWorkDays> workDays();
    [[nodiscard]] static QCoro::Task<NativeUsernameAvailability> usernameAvailability(QString username);
    [[nodiscard]] static QCoro::Task<void> claimUsername(QString username);
    [[nodiscard]] static QCoro::Task<void> saveAvatar(QString avatarB64);
    [[nodiscard]] static QCoro::Task<NativeRemindersResponse> reminders();
    // A retry of the same reminder passes the id of its first attempt, so the service keeps
    // one; an empty id sends a fresh one.
    [[nodiscard]] static QCoro::Task<void> createReminder(QString title, QString subject, QString importance,
                                                          QString dueDate, QDateTime remindAt,
                                                          QString clientRequestId = {});
    [[nodiscard]] static QString newClientRequestId();
    [[nodiscard]] static QCoro::Task<NativeMissionPreferencesResponse> missionPreferences();
    [[nodiscard]] static QCoro::Task<void> saveMissionPreferences(NativeMissionPreferences preferences);
    [[nodiscard]] static QCoro::Task<std::vector<QString>> saveSubjects(std::vector<QString> subjects);
    [[nodiscard]] static QCoro::Task<NativeWorkPreferences> workPreferences();
    [[nodiscard]] static QCoro::Task<NativeWorkPreferences> updateWorkPreferences(
        std::map<QString, QString> changes);
    [[nodiscard]] static QCoro::Task<NativeWorkPreferences> resetWorkPreferences();

    // Phone sign-in, sign-out and account deletion.
    [[nodiscard]] static QCoro::Task<NativeSyncStarted> startDeviceSync();
    [[nodiscard]] static QCoro::Task<NativeSyncStatus> decideDeviceSync(NativeSyncStarted started,
                                                                        bool approve);
    [[nodiscard]] static QCoro::Task<NativeSyncStatus> pollDeviceSync(NativeSyncStarted started);
    [[nodiscard]] static QCoro::Task<void> deleteAccount();
    // Tells the service; never throws, and leaves the stored session to the caller. The session
    // is the one in memory (a locked keyring cannot hide it), else `fallbackToken` (the web
    // view's session cookie).
    [[nodiscard]] static QCoro::Task<void> signOut(std::optional<QString> fallbackToken = std::nullopt);

private:
    using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

    [[nodiscard]] static QCoro::Task<QByteArray> request(QUrl url, QByteArray method,
                                                         std::optional<QByteArray> body, bool requiresSession,
                                                         Headers additionalHeaders = {});
    // "/api/…" replaces the base URL's path.
    [[nodiscard]] static QUrl resolvedURL(const QString& path);
    // "api/…" follows the base URL's path, with the query items in their order.
    [[nodiscard]] static QUrl appendedURL(const QString& path,
                                          const std::vector<std::pair<QString, QString>>& queryItems);
    [[nodiscard]] static QString mimeType(const QString& fileName);

    [[nodiscard]] static QNetworkRequest authorizedRequest(const QUrl& url, const QByteArray& method,
                                                           bool requiresSession);
    // Sends a form as a streamed POST with the session.
    [[nodiscard]] static QCoro::Task<QByteArray> upload(QUrl url, service::MultipartForm form);
    [[nodiscard]] static service::MultipartForm homeworkForm(const QString& missionDecisionId,
                                                             const std::optional<QString>& contextId,
                                                             const QUrl& fileURL);
};
