#pragma once

#include "school/SchoolPlatformConnection.h"
#include "school/SchoolPlatformStatus.h"
#include "school/SchoolWatcherService.h"
#include "service/NativeDispatchSnapshot.h"
#include "service/NativeWriteOrder.h"

#include <QObject>
#include <QPointer>

#include <qcorotask.h>

#include <functional>
#include <optional>

// What the school connection page asks of the watcher. Every run calls its callback once, on
// the main thread, when it has ended; the page table hands in the shared watcher's, tests their own.
struct SchoolConnectionActions {
    // The callback gets the connection found, or why none was (empty when the run was stopped).
    using DiscoveryEnd = std::function<void(std::optional<SchoolPlatformConnection>, QString failure)>;
    std::function<void(DiscoveryEnd)> openDiscovery;
    std::function<void(std::function<void()>)> openReconnect;
    std::function<void()> openLearning;
    // Ends when the watcher is stopped and its files are gone.
    std::function<QCoro::Task<void>()> disconnect;
    // Whose `problem()` the page shows while the watcher is off; none in tests that do not ask.
    QPointer<SchoolWatcherService> watcher;
};

// The school connection page's state: the service's snapshot, the watcher's status file, and
// the one next step that fits them.
class NativeSchoolConnectionPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
public:
    enum class Action { discovery, reconnect, learning };

    explicit NativeSchoolConnectionPageModel(SchoolConnectionActions actions, QObject* parent = nullptr);

    [[nodiscard]] const std::optional<NativeDispatchSnapshot>& snapshot() const { return m_snapshot; }
    [[nodiscard]] const std::optional<SchoolPlatformStatus>& localStatus() const { return m_localStatus; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    // Why the school watcher is off when it should run ("" when nothing is wrong).
    [[nodiscard]] QString watcherProblem() const;

    // The derived values; they need a snapshot.
    [[nodiscard]] bool connected() const;
    [[nodiscard]] bool healthy() const;
    [[nodiscard]] QString eyebrow() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString body() const;
    [[nodiscard]] qint64 itemCount() const;
    [[nodiscard]] QString schoolRowTitle() const;
    [[nodiscard]] QString schoolRowNote() const;
    [[nodiscard]] QString computerRowTitle() const;
    [[nodiscard]] QString computerRowNote() const;

    [[nodiscard]] static bool hasSavedConnection();
    [[nodiscard]] Action primaryAction() const;
    [[nodiscard]] QString primaryActionTitle() const;

    QCoro::Task<void> load();
    // The watcher's status file changed: loads now, or once more after the load that runs,
    // however often it changed meanwhile.
    void statusFileChanged();
    void runPrimaryAction();
    QCoro::Task<void> disconnectSchool();

signals:
    void changed();

private:
    // How a primary action ended: at once, with its run (`why` none was found, empty when the run
    // was stopped), or never, when the run was dropped without ending.
    struct ActionEnd {
        enum class Kind { atOnce, runEnded, runDropped };
        Kind kind;
        QString why;
    };

    void setBusy(bool busy);
    // Throws when a run cannot start.
    QCoro::Task<ActionEnd> startAction(Action action);

    SchoolConnectionActions m_actions;
    std::optional<NativeDispatchSnapshot> m_snapshot;
    std::optional<SchoolPlatformStatus> m_localStatus;
    std::optional<QString> m_error;
    bool m_loading = false;
    bool m_busy = false;
    // The status file changed after the running load had read it.
    bool m_statusChangedWhileLoading = false;
    NativeWriteOrder m_loads;
};

// A sync or last-seen time as "Mar 5, 3:07 PM" in the user's locale and time zone; "Not synced
// yet" when absent or unreadable.
[[nodiscard]] QString profileDateTime(const std::optional<QString>& text);
