#pragma once

#include "service/NativeAccount.h"
#include "service/NativeDispatchSnapshot.h"
#include "service/NativeProfileWorkspace.h"
#include "service/NativeReminder.h"
#include "workspace/NativeWorkspaceTab.h"

#include "service/NativeWriteOrder.h"

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

class NativeWorkspaceNavigation;

// The "You" page: who the student is, their reviewed work and the state of connected study.
class NativeProfilePageModel : public QObject {
    Q_OBJECT
public:
    enum class Detail { assessments, plans };

    NativeProfilePageModel(std::function<void(const QString&)> onOpenWeb,
                           NativeWorkspaceNavigation& navigation, QObject* parent = nullptr);

    [[nodiscard]] const std::optional<NativeAccount>& account() const { return m_account; }
    [[nodiscard]] const std::optional<NativeProfileWorkspace>& workspace() const { return m_workspace; }
    [[nodiscard]] const std::optional<NativeDispatchSnapshot>& dispatch() const { return m_dispatch; }
    [[nodiscard]] const std::optional<NativeRemindersResponse>& reminders() const { return m_reminders; }
    [[nodiscard]] const std::optional<NativeWorkDays>& workDays() const { return m_workDays; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] const std::optional<Detail>& detail() const { return m_detail; }

    [[nodiscard]] QString schoolStatusNote() const;
    [[nodiscard]] QString macStatusNote() const;
    [[nodiscard]] QString reminderStatusNote() const;
    [[nodiscard]] QString workDaysNote() const;

    // The account and the reviewed work together (both or neither), then the status rows.
    QCoro::Task<void> load();
    void setDetail(std::optional<Detail> detail);
    void open(NativeWorkspaceTab tab);
    void signIn();

signals:
    void changed();

private:
    // The rows of the load with `ticket`, one after the other.
    QCoro::Task<void> loadStatusRows(quint64 ticket);

    std::function<void(const QString&)> m_onOpenWeb;
    NativeWorkspaceNavigation& m_navigation;
    std::optional<NativeAccount> m_account;
    std::optional<NativeProfileWorkspace> m_workspace;
    std::optional<NativeDispatchSnapshot> m_dispatch;
    std::optional<NativeRemindersResponse> m_reminders;
    std::optional<NativeWorkDays> m_workDays;
    std::optional<QString> m_error;
    bool m_loading = false;
    std::optional<Detail> m_detail;
    NativeWriteOrder m_loads;
};

// The name the identity card shows: the username made readable, else the e-mail's local part.
[[nodiscard]] QString profileDisplayName(const NativeAccount& account);

// Summary figures of reviewed work.
struct NativeProfileSummary {
    int reviews = 0;
    std::optional<int> averagePercent;  // none without reviews
    int subjects = 0;
    [[nodiscard]] static NativeProfileSummary of(const std::vector<NativeProfileReview>& reviews);
    // "73%", or "—" without reviews.
    [[nodiscard]] QString averageText() const;
    // "3 submissions · Avg 73%", or "No submissions yet".
    [[nodiscard]] QString historyNote() const;
};

// "2 active plans", "1 active plan", or "No study plans yet".
[[nodiscard]] QString profilePlansNote(size_t plans);
