#pragma once

#include "service/NativeCompletionCeremony.h"
#include "service/NativeTodayModel.h"
#include "service/NativeWorkContext.h"
#include "service/NativeWriteOrder.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class NativeWorkspaceNavigation;

// The Today page's state and operations: the day's load, the mission deck and queue, the
// mission actions (start, open, log as done, next step, swap, correct, homework upload) and
// the completion ceremony. Every change emits `changed`.
class NativeTodayPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isSignedOut READ isSignedOut NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(int browseIndex READ browseIndex NOTIFY changed)
    Q_PROPERTY(bool showingInstructions READ showingInstructions NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(bool whyOpen READ whyOpen NOTIFY changed)
    Q_PROPERTY(bool notRightOpen READ notRightOpen NOTIFY changed)
    Q_PROPERTY(QString correction READ correction WRITE setCorrection NOTIFY correctionChanged)
    Q_PROPERTY(bool showingFileImporter READ showingFileImporter NOTIFY changed)

public:
    // What the page body shows, in order of precedence.
    enum class Content { loadError, loading, signedOut, noData, clearDay, mission, fallback };
    struct Notice {
        QString title;
        QString message;
        bool operator==(const Notice&) const = default;
    };
    struct SwapReason {
        const char* label;
        const char* reason;
    };
    static constexpr SwapReason swapReasons[] = {
        {"Not relevant", "not_relevant"},
        {"Wrong deadline", "wrong_deadline"},
        {"Already done", "already_done"},
        {"Too hard right now", "too_hard_right_now"},
        {"Other", "other"},
    };
    // Homework larger than this is refused before anything is sent.
    static constexpr qint64 homeworkSizeLimit = 25 * 1024 * 1024;

    NativeTodayPageModel(NativeWorkspaceNavigation& navigation, std::function<void(const QString&)> onOpenWeb,
                         QObject* parent = nullptr);

    [[nodiscard]] NativeWorkspaceNavigation& navigation() const { return *m_navigation; }
    [[nodiscard]] const std::optional<NativeTodayModel>& model() const { return m_model; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isSignedOut() const { return m_signedOut; }
    [[nodiscard]] const std::optional<QString>& loadError() const { return m_loadError; }
    [[nodiscard]] const std::optional<QString>& actionError() const { return m_actionError; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] int browseIndex() const { return m_browseIndex; }
    [[nodiscard]] bool showingInstructions() const { return m_showingInstructions; }
    [[nodiscard]] bool expanded() const { return m_expanded; }
    [[nodiscard]] bool whyOpen() const { return m_whyOpen; }
    [[nodiscard]] bool notRightOpen() const { return m_notRightOpen; }
    [[nodiscard]] const QString& correction() const { return m_correction; }
    [[nodiscard]] const std::optional<NativeMission>& fileMission() const { return m_fileMission; }
    [[nodiscard]] bool showingFileImporter() const { return m_showingFileImporter; }
    [[nodiscard]] const std::optional<NativeCompletionCeremony>& ceremony() const { return m_ceremony; }

    // The page body and the notice above it.
    [[nodiscard]] Content content() const;
    [[nodiscard]] std::optional<Notice> stateNotice() const;
    [[nodiscard]] bool isClearDay() const;

    // The mission queue: the model's queue, or the mission alone. Never empty.
    [[nodiscard]] std::vector<NativeMissionQueueItem> queue(const NativeMission& mission) const;
    // `browseIndex` wrapped into a queue of `count`; 0 for none.
    [[nodiscard]] int safeBrowseIndex(qsizetype count) const;
    [[nodiscard]] NativeMissionQueueItem browsedItem(const NativeMission& mission) const;
    // Whether the browsed item is the current mission and that mission is under way.
    [[nodiscard]] bool isStarted(const NativeMission& mission, const NativeMissionQueueItem& browsed) const;
    [[nodiscard]] QString headline(const NativeMission& mission, const NativeMissionQueueItem& browsed) const;
    [[nodiscard]] QString primaryLabel(const NativeMission& mission) const;
    // The execution plan's step at its current index, if that index is inside the plan.
    [[nodiscard]] static std::optional<NativeMissionExecutionStep> currentStep(const NativeMission& mission);
    // A card headline of at most 72 characters, cut at a sentence or a word where it can be.
    [[nodiscard]] static QString summarizeCardText(const QString& text);
    // Whether a completion happened at or after the work started. Both are compared as
    // instants; a time that does not parse answers false, so no stale ceremony shows.
    [[nodiscard]] static bool completionIsAtOrAfter(const NativeCompletionCeremony& ceremony,
                                                    const QString& startedAt);

    // Loading.
    QCoro::Task<void> load();
    QCoro::Task<void> reconcileAndLoad();

    // Mission actions; each returns at once while another runs.
    void cycleMission(int delta, int count);
    QCoro::Task<void> runPrimary(NativeMission mission);
    QCoro::Task<void> startBrowsed(NativeMission current, QString taskId);
    QCoro::Task<void> completeMission(NativeMission mission);
    QCoro::Task<NativeWorkContext> ensureWorkContext(NativeMission mission);
    QCoro::Task<void> advanceExecution(NativeMission mission);
    QCoro::Task<void> swapMission(QString reason);
    QCoro::Task<void> sendCorrection();
    // The file importer's answer: a chosen file starts the upload of `fileMission`.
    void importerClosed();
    void importerFailed(const QString& description);
    void homeworkChosen(const QString& path);
    QCoro::Task<void> uploadHomework(NativeMission mission, QString path);

    // The card's own switches.
    void showInstructions();
    void showFrontFace();
    void setExpanded(bool expanded);
    void toggleWhy();
    void openCorrection();
    void closeCorrection();
    void setCorrection(const QString& text);
    void closeCeremony();
    // Links of the day cards.
    void openNativePath(const QString& path);
    void openWeb(const QString& path);

signals:
    void changed();
    void correctionChanged();

private:
    void notify() { emit changed(); }
    void setBusy(bool busy);
    void applyLoaded(const NativeTodayModel& model);
    // Shows the day a swap or a correction answered with, from its first mission, unless a newer
    // load or action has written since `ticket`.
    void showNewDay(NativeTodayModel day, quint64 ticket);
    // Starts the chosen mission's work context; the page's busy flag is the caller's.
    QCoro::Task<void> startSelected(NativeMission mission, quint64 ticket);

    QPointer<NativeWorkspaceNavigation> m_navigation;
    std::function<void(const QString&)> m_onOpenWeb;
    // Loads and the actions that change the day share one order: a reply to a load started
    // before an action never replaces what the action showed.
    NativeWriteOrder m_writes;
    quint64 m_lastLoad = 0;

    std::optional<NativeTodayModel> m_model;
    bool m_loading = false;
    bool m_signedOut = false;
    std::optional<QString> m_loadError;
    std::optional<QString> m_actionError;
    bool m_busy = false;
    int m_browseIndex = 0;
    bool m_showingInstructions = false;
    bool m_expanded = false;
    bool m_whyOpen = false;
    bool m_notRightOpen = false;
    QString m_correction;
    std::optional<NativeMission> m_fileMission;
    bool m_showingFileImporter = false;
    std::optional<NativeCompletionCeremony> m_ceremony;
};
