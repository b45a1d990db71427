/*
 * Declares the widget that shows the account state and passes input on to a model. The model's
 * changed signal leads back to update(), which brings the controls in line with it.
 */
#pragma once

#include "profile/NativeAccountPageModel.h"

#include <QWidget>

class NativePageColumn;
class NativeProfileAvatar;
class QLabel;
class QLineEdit;
class QPushButton;

// The account page: photo, username claim and the account's e-mail.
class NativeAccountPage : public QWidget {
    Q_OBJECT
public:
    NativeAccountPage(std::function<void(const QString&)> onOpenWeb, NativeWorkspaceNavigation& navigation,
                      NativeAccountPageModel::Timings timings = {}, QWidget* parent = nullptr);

    [[nodiscard]] NativeAccountPageModel& model() { return *m_model; }

private:
    // Hides QWidget::update(): inside this class a call by that name re-reads the model and does
    // not just schedule a repaint.
    void update();

    // Created in the constructor with the page as its QObject parent, so it is deleted with the
    // page.
    NativeAccountPageModel* m_model;
    NativePageColumn* m_column = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_accountBlock = nullptr;
    NativeProfileAvatar* m_avatar = nullptr;
    QPushButton* m_photoButton = nullptr;
    QLabel* m_photoNote = nullptr;
    QLineEdit* m_field = nullptr;
    QLabel* m_availability = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_saved = nullptr;
    QLabel* m_email = nullptr;
    QWidget* m_errorBlock = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_signIn = nullptr;
    bool m_claimRunning = false;  // a username claim the Save button started has not ended
};
