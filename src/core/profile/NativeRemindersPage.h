/*
 * Declares the reminders page, a widget that holds its controls and a record of what it last drew.
 * The model holds the form's values and the answer; the m_shown members exist to be compared with
 * it.
 */
#pragma once

#include "profile/NativeRemindersPageModel.h"

#include <QPointer>

#include <QWidget>
#include <memory>

class NativePageColumn;
class QButtonGroup;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QVBoxLayout;
namespace Kit {
class KeptRows;
}

// The reminders page: the new-reminder form and the active reminders.
class NativeRemindersPage : public QWidget {
    Q_OBJECT
public:
    NativeRemindersPage(std::function<void(const QString&)> onOpenWeb, NativeWorkspaceNavigation& navigation,
                        QWidget* parent = nullptr);
    // Defined in the source file, where Kit::KeptRows is complete.
    ~NativeRemindersPage() override;

    [[nodiscard]] NativeRemindersPageModel& model() { return *m_model; }

private:
    // Hides QWidget::update(): inside this class a plain update() refreshes from the model and
    // does not request a repaint.
    void update();
    void rebuildStatus();
    void rebuildContent();

    // Owned through the QObject parent, so it is not deleted by hand.
    NativeRemindersPageModel* m_model;
    NativePageColumn* m_column = nullptr;
    QVBoxLayout* m_status = nullptr;
    QWidget* m_emptyState = nullptr;
    QWidget* m_form = nullptr;
    QLineEdit* m_title = nullptr;
    QComboBox* m_subject = nullptr;
    QButtonGroup* m_importance = nullptr;
    QDateEdit* m_dueDate = nullptr;
    QTimeEdit* m_remindTime = nullptr;
    QLabel* m_saved = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_save = nullptr;
    QPointer<QPushButton> m_retry;  // the failure panel's "Try again"
    QWidget* m_upcoming = nullptr;
    QVBoxLayout* m_upcomingRows = nullptr;
    std::unique_ptr<Kit::KeptRows> m_cards;  // the upcoming reminders, by id
    // Error and loading state as last drawn; a mismatch with the model triggers rebuildStatus().
    std::optional<QString> m_shownError;
    bool m_shownLoading = false;
    bool m_shownSaving = false;
    // Set by rebuildStatus(), used up by the update() that follows.
    bool m_focusAfterStatus = false;
    // Starts at 0 like the model's revision, so the content is first built with the first answer.
    quint64 m_shownRevision = 0;
    int m_loadTries = 0;  // loads the student asked for since the last that came in
};
