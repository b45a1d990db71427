#pragma once

#include "service/NativeAccount.h"

#include "service/NativeWriteOrder.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcorotask.h>

#include <functional>
#include <optional>

class NativeWorkspaceNavigation;
class QWidget;

struct NativeAccountPageTimings {
    int checkDelayMs = 400;  // typing pause before the availability request
    int savedMs = 2000;      // how long "Saved" shows after a claim
};

// The account page: the username claim with its debounced availability check, and the photo.
class NativeAccountPageModel : public QObject {
    Q_OBJECT
public:
    enum class UsernameAvailability { idle, checking, available, unavailable };

    using Timings = NativeAccountPageTimings;

    NativeAccountPageModel(std::function<void(const QString&)> onOpenWeb,
                           NativeWorkspaceNavigation& navigation, Timings timings = {},
                           QObject* parent = nullptr);

    // What the field may hold: lower case, no white space anywhere, at most 20 user-perceived
    // characters. Other characters stay for the rule to reject.
    [[nodiscard]] static QString fieldText(const QString& typed);
    // The name tested, sent and compared: the field trimmed and lower-cased.
    [[nodiscard]] static QString normalizedName(const QString& field);
    // Whether a normalised name follows the username rule.
    [[nodiscard]] static bool followsRule(const QString& name);
    [[nodiscard]] static QString availabilityText(UsernameAvailability availability);

    [[nodiscard]] const std::optional<NativeAccount>& account() const { return m_account; }
    [[nodiscard]] const QString& username() const { return m_username; }
    [[nodiscard]] UsernameAvailability availability() const { return m_availability; }
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] bool saved() const { return m_saved; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool usernameChanged() const;
    [[nodiscard]] bool canSaveUsername() const;
    // Never two photo uploads at once.
    [[nodiscard]] bool canChoosePhoto() const { return !m_saving && !m_choosingPhoto; }
    // From the press on the photo button until its upload has ended.
    [[nodiscard]] bool choosingPhoto() const { return m_choosingPhoto; }

    // Typed, pasted or set by the page: the field as it ends up after normalising.
    void setUsername(const QString& text);

    QCoro::Task<void> load();
    QCoro::Task<void> saveUsername();
    // Asks for a picture (the dialog is modal to `dialogParent`), prepares and uploads it.
    QCoro::Task<void> choosePhoto(QWidget* dialogParent);

    void back();
    void signIn();

signals:
    void changed();

private:
    void scheduleCheck();
    QCoro::Task<void> runCheck(quint64 ticket, QString name);

    std::function<void(const QString&)> m_onOpenWeb;
    NativeWorkspaceNavigation& m_navigation;
    Timings m_timings;
    std::optional<NativeAccount> m_account;
    QString m_username;
    UsernameAvailability m_availability = UsernameAvailability::idle;
    bool m_saving = false;
    bool m_saved = false;
    bool m_choosingPhoto = false;
    std::optional<QString> m_error;
    NativeWriteOrder m_checks;  // a newer name makes every test still running stale
    quint64 m_checkTicket = 0;
    NativeWriteOrder m_loads;  // loads and the saves that answer with the account
    QTimer m_checkDelay;
};
