#pragma once

#include "appcore/CoachingSubject.h"
#include "overlay/ChatSession.h"
#include "overlay/ChatTurn.h"
#include "overlay/FeedbackStage.h"
#include "overlay/LLMClient.h"
#include "overlay/TipResult.h"
#include "platform/WindowSystem.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class AppSettings;
class UsageStore;

using RunningApp = platform::RunningApplication;

struct SubjectMismatch {
    CoachingSubject detected = CoachingSubject::general;
    QString evidence;
    bool operator==(const SubjectMismatch&) const = default;
};

// Runs a feedback check: finds the writing application, captures and reads its window,
// keeps the longest run of prose, streams one coaching tip and shows, speaks, reports and
// counts it. Also answers follow-up questions and gives a practice tip. Main thread only.
class FeedbackEngine : public QObject {
    Q_OBJECT
public:
    static constexpr const char* noSessionMessage = "Couldn't reach Orvanta. Try Check again in a moment.";
    static constexpr const char* modelId = "claude-sonnet-4-6";
    static constexpr int speechRate = 190;

    // The desktop, the screen and the other subsystems as the engine reaches them. Tests
    // replace them; the app's composition root makes the real ones (liveFeedbackCollaborators).
    struct Collaborators {
        // Registers the global hot key for as long as `owner` lives.
        std::function<void(QObject* owner, std::function<void()> onTrigger)> startHotkey;
        std::function<bool()> accessibilityTrusted;
        std::function<std::optional<RunningApp>()> frontmostApp;
        std::function<qint64()> ownPid;
        // Whether the application can still be read: its process runs or, for a program that
        // sets no process id, its window is still open.
        std::function<bool(const RunningApp&)> isRunning;
        // Calls back with every application that comes to the front.
        std::function<void(QObject* context, std::function<void(const RunningApp&)>)> observeActivation;
        // The writing application's process and window, when known.
        std::function<QCoro::Task<std::optional<QImage>>(bool preferDisplay, std::optional<qint64> pid,
                                                         std::optional<quint32> windowId)>
            capture;
        // Keeps the writing application's window readable whatever covers it (optional).
        std::function<void(std::optional<quint32> windowId)> followWindow;
        std::function<bool(const QImage&)> isLikelyBlank;
        std::function<QCoro::Task<QString>(QImage)> recognizeText;  // throws on failure
        std::function<QString(const QString&)> cleanText;
        std::function<bool(const QString&)> looksLikeProse;
        std::function<bool(const std::optional<RunningApp>&)> isBrowser;
        // Gets the request to the service ready while the screen is read (optional).
        std::function<void()> prepareRequest;
        std::function<QCoro::Task<void>()> syncWebSession;
        std::function<std::optional<QString>()> loadSessionToken;
        // Called once the tip request has left, or after `overlayLaunchLimit` when it has not yet.
        std::function<void()> launchOverlay;
        std::chrono::milliseconds overlayLaunchLimit{250};
        std::function<void()> resetSpeech;
        std::function<void(const QString& text, const QString& voice, int rate)> speak;
        std::function<QCoro::Task<bool>()> isSystemAudioSilent;
        std::function<void(const QString& title, const QString& detail)> publishEvent;
    };

    FeedbackEngine(AppSettings& settings, UsageStore& usage, Collaborators collaborators);
    ~FeedbackEngine() override;

    void start();
    void checkNow();
    void practiceTip();
    // Cuts off a tip being read out.
    void stopSpeaking();
    // Answers a question about the draft and the last tip; never throws.
    QCoro::Task<void> sendChat(QString text);

    // The sample paragraph of a practice tip.
    [[nodiscard]] static QString practiceSample();
    [[nodiscard]] static bool isNonDocumentApp(const RunningApp& app);

    [[nodiscard]] const FeedbackStage& stage() const { return m_stage; }
    void setStage(FeedbackStage stage);
    [[nodiscard]] const std::optional<QString>& lastCapturedApp() const { return m_lastCapturedApp; }
    [[nodiscard]] bool lastTipWasPractice() const { return m_lastTipWasPractice; }
    [[nodiscard]] bool accessibilityTrusted() const { return m_accessibilityTrusted; }
    void setAccessibilityTrusted(bool trusted);
    [[nodiscard]] const QString& lastOCRText() const { return m_lastOCRText; }
    [[nodiscard]] const QString& lastTip() const { return m_lastTip; }
    [[nodiscard]] const std::vector<ChatTurn>& chatMessages() const { return m_chat.turns(); }
    [[nodiscard]] const std::optional<TipResult>& lastParsedTip() const { return m_lastParsedTip; }
    [[nodiscard]] const QString& lastTipSourceText() const { return m_lastTipSourceText; }
    [[nodiscard]] bool chatStreaming() const { return m_tipStreaming || m_chat.answerStreaming(); }
    [[nodiscard]] const QString& chatStreamPartial() const { return m_chat.partial(); }
    [[nodiscard]] const std::optional<SubjectMismatch>& subjectMismatch() const { return m_subjectMismatch; }
    void setSubjectMismatch(std::optional<SubjectMismatch> mismatch);
    [[nodiscard]] std::optional<CoachingSubject> dismissedMismatchSubject() const {
        return m_dismissedMismatchSubject;
    }
    void setDismissedMismatchSubject(std::optional<CoachingSubject> subject);
    [[nodiscard]] bool isBusy() const;

signals:
    // Any published value changed.
    void changed();
    void chatStreamPartialChanged();
    // A check or practice tip has ended, however it ended.
    void checkFinished();

private:
    // The busy test and the session check that start a check or practice tip; false when it
    // does not go on (the check has then ended).
    QCoro::Task<bool> beginCheck();
    QCoro::Task<void> handleTrigger(QString source);
    QCoro::Task<std::optional<QString>> resolvedSessionTokenAfterDesktopSync();
    std::optional<RunningApp> targetAppForCapture(const std::optional<RunningApp>& front);
    void setLastTargetApp(const RunningApp& app);
    QCoro::Task<bool> captureAttempt(bool preferDisplay, std::optional<RunningApp> target, bool browser);
    QCoro::Task<void> processExtractedText(QString cleaned);
    QCoro::Task<void> requestTip(QString text);
    void updateSubjectMismatch(const TipResult& tip);
    void reportCouldNotReadScreen();
    QCoro::Task<void> runPracticeTip(QString reason);
    void trackFrontmostWritingApp();
    void refreshAccessibility();
    void recordUsage(qint64 sentCharacters, const QString& answer, const LLMStreamResult& result);
    void publish();
    // Every check and practice tip ends here, however it ended.
    void finishCheck();

    AppSettings& m_settings;
    UsageStore& m_usage;
    Collaborators m_collaborators;

    FeedbackStage m_stage;
    std::optional<QString> m_lastCapturedApp;
    bool m_lastTipWasPractice = false;
    bool m_accessibilityTrusted = false;
    QString m_lastOCRText;
    QString m_lastTip;
    std::optional<TipResult> m_lastParsedTip;
    QString m_lastTipSourceText;
    // A tip and a chat answer stream independently; the chat's partial text is its own.
    bool m_tipStreaming = false;
    ChatSession m_chat;
    std::optional<SubjectMismatch> m_subjectMismatch;

    std::optional<RunningApp> m_lastTargetApp;
    bool m_observingActivation = false;
    QTimer m_permissionPoll;
    bool m_isGeneratingTip = false;
    std::optional<CoachingSubject> m_dismissedMismatchSubject;
    int m_tipRequestSerial = 0;
};
