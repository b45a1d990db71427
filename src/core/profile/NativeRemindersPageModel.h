#pragma once

#include "service/NativeReminder.h"

#include <QDate>
#include <QDateTime>
#include "service/NativeWriteOrder.h"

#include <QObject>
#include <QString>
#include <QTime>

#include <qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class NativeWorkspaceNavigation;

// The reminders page: the new-reminder form and the active reminders.
class NativeRemindersPageModel : public QObject {
    Q_OBJECT
public:
    struct Importance {
        QString value;
        QString label;
    };
    [[nodiscard]] static const std::vector<Importance>& importances();

    NativeRemindersPageModel(std::function<void(const QString&)> onOpenWeb,
                             NativeWorkspaceNavigation& navigation, QObject* parent = nullptr);

    [[nodiscard]] const std::optional<NativeRemindersResponse>& response() const { return m_response; }
    // Grows with every answer stored, so a view knows when to redraw the list.
    [[nodiscard]] quint64 responseRevision() const { return m_responseRevision; }
    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] const QString& subject() const { return m_subject; }
    [[nodiscard]] const QString& importance() const { return m_importance; }
    [[nodiscard]] QDate dueDate() const { return m_dueDate; }
    [[nodiscard]] QTime remindTime() const { return m_remindTime; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool saved() const { return m_saved; }
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] bool canSave() const;
    // The reminders shown under "UPCOMING": status "active", in the answer's order.
    [[nodiscard]] std::vector<NativeReminder> activeReminders() const;
    // "<subject> · due <date> · <time>"
    [[nodiscard]] QString reminderLine(const NativeReminder& reminder) const;

    void setTitle(const QString& title);
    void setSubject(const QString& subject);
    void setImportance(const QString& importance);
    void setDueDate(QDate date);
    void setRemindTime(QTime time);

    QCoro::Task<void> load();
    QCoro::Task<void> saveReminder();
    void back();
    void chooseSubjects();

signals:
    void changed();

private:
    // The values one request id stands for: a retry of the same values keeps the id.
    struct Attempt {
        QString title, subject, importance, dueDate;
        QDateTime remindAt;
        bool operator==(const Attempt&) const = default;
    };
    void formChanged();

    std::function<void(const QString&)> m_onOpenWeb;
    NativeWorkspaceNavigation& m_navigation;
    std::optional<NativeRemindersResponse> m_response;
    QString m_title;
    QString m_subject;
    QString m_importance = QStringLiteral("normal");
    QDate m_dueDate;
    QTime m_remindTime;
    std::optional<QString> m_error;
    bool m_saved = false;
    bool m_saving = false;
    std::optional<std::pair<Attempt, QString>> m_pendingRequest;
    NativeWriteOrder m_loads;
    quint64 m_responseRevision = 0;
};

// "yyyy-MM-dd" of a calendar day.
[[nodiscard]] QString localDateKey(QDate date);
// A due date: "yyyy-MM-dd" as a medium date, an internet date-time as a short date, else as is.
[[nodiscard]] QString formattedDate(const QString& text);
// An internet date-time as a medium date with a short time, else as is.
[[nodiscard]] QString formattedDateTime(const QString& text);
