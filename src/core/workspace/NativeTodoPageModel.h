#pragma once

#include "service/NativeCompletionCeremony.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <optional>

class NativeWorkspaceNavigation;

// The To-do page's state: the task handed over from Today (in the navigation) and its one
// action, reporting it done.
class NativeTodoPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool canMarkDone READ canMarkDone NOTIFY changed)

public:
    explicit NativeTodoPageModel(NativeWorkspaceNavigation& navigation, QObject* parent = nullptr);

    [[nodiscard]] NativeWorkspaceNavigation& navigation() const { return *m_navigation; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const std::optional<NativeCompletionCeremony>& ceremony() const { return m_ceremony; }
    // A task the service can be told about: both ids known, and nothing running.
    [[nodiscard]] bool canMarkDone() const;

    // Reports the task done; a ceremony follows, or the workspace returns to Today.
    QCoro::Task<void> markDone();
    // "DONE" on the ceremony: takes it down and returns to Today.
    void closeCeremony();
    // Returns to Today without pushing onto the back history.
    void backToToday();

signals:
    void changed();

private:
    QPointer<NativeWorkspaceNavigation> m_navigation;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<NativeCompletionCeremony> m_ceremony;
};
