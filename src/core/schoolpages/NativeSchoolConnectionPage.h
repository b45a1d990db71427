#pragma once

#include "school/SchoolStatusWatch.h"
#include "schoolpages/NativeSchoolConnectionPageModel.h"

#include <QWidget>

#include <functional>

class NativePageColumn;
class QLabel;
class QPushButton;
class SchoolStatusDot;
class NativeWorkspaceNavigation;

// The school connection page: whether the school portal, this computer and the phone are
// linked, the one next step that fits, and disconnecting the school from this computer.
// It reloads whenever a school run it started has ended, and, while shown, whenever the watcher's
// checks change the status they leave.
class NativeSchoolConnectionPage : public QWidget {
    Q_OBJECT
public:
    NativeSchoolConnectionPage(std::function<void(const QString&)> onOpenWeb,
                               NativeWorkspaceNavigation& navigation, QWidget* parent,
                               SchoolConnectionActions actions);

    [[nodiscard]] NativeSchoolConnectionPageModel& model() { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // One line of the health card, kept and changed in place.
    struct HealthRow {
        QWidget* row = nullptr;
        QLabel* title = nullptr;
        QLabel* note = nullptr;
        SchoolStatusDot* dot = nullptr;
        QLabel* value = nullptr;
        void show(const QString& titleText, const QString& noteText, const QString& valueText, bool ok);
    };

    void render();
    QWidget* loadingCard();
    QWidget* errorCard();
    QWidget* heroCard();
    QWidget* healthCard();
    QWidget* actionCard();
    void confirmDisconnect();

    NativeSchoolConnectionPageModel m_model;
    SchoolStatusWatch m_statusWatch;
    std::function<void(const QString&)> m_onOpenWeb;
    NativePageColumn* m_column = nullptr;
    // Every card is made once and shown, hidden or changed as the state goes.
    QWidget* m_loadingCard = nullptr;
    QWidget* m_errorCard = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_retryButton = nullptr;
    QPushButton* m_signInButton = nullptr;
    QWidget* m_cards = nullptr;
    QLabel* m_eyebrow = nullptr;
    QLabel* m_badgeIcon = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    QLabel* m_lastSync = nullptr;
    QLabel* m_items = nullptr;
    HealthRow m_schoolRow;
    HealthRow m_computerRow;
    HealthRow m_phoneRow;
    QLabel* m_watcherProblem = nullptr;
    QPushButton* m_primaryButton = nullptr;
    QPushButton* m_disconnectButton = nullptr;
    bool m_loadedOnce = false;
};
