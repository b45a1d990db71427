/*
 * Declares the settings page, a view that turns clicks into calls on its model and redraws itself
 * from the model's state whenever that changes.
 */
#pragma once

#include "profile/NativeSettingsPageModel.h"

#include <QPointer>
#include <QWidget>

class NativeSettingsLinkRow;
class NativeSheet;
class NativeSettingsToggleRow;

class QLabel;
class QPushButton;
class QWidget;

// The settings page: account, preference and privacy rows, sign-out and account deletion.
class NativeSettingsPage : public QWidget {
    Q_OBJECT
public:
    NativeSettingsPage(std::optional<NativeAccount> account, NativeSettingsPageModel::Callbacks callbacks,
                       NativeWorkspaceNavigation& navigation,
                       NativeSettingsPageModel::SchoolUpdates schoolUpdates =
                           NativeSettingsPageModel::SchoolUpdates::system(),
                       QWidget* parent = nullptr);

    [[nodiscard]] NativeSettingsPageModel& model() { return *m_model; }
    // The delete sheet while it is open.
    [[nodiscard]] QWidget* deleteSheet() const { return m_sheet; }

private:
    // Runs on every changed() of the model and hides QWidget::update().
    void update();
    void updateSheet();
    void cancelDelete();

    // Owned as a Qt child of the page and set in the constructor, so it is never null.
    NativeSettingsPageModel* m_model;
    NativeSettingsLinkRow* m_accountRow = nullptr;
    NativeSettingsToggleRow* m_schoolRow = nullptr;
    NativeSettingsToggleRow* m_analyticsRow = nullptr;
    QWidget* m_signedInFooter = nullptr;
    QPushButton* m_signOut = nullptr;
    QWidget* m_signedOutFooter = nullptr;
    // Clears itself when the sheet is destroyed, which tells updateSheet() to build a new one.
    QPointer<QWidget> m_sheet;
    QPointer<NativeSheet> m_sheetFrame;
    // These three are children of the sheet: use them only while m_sheet is set, since they are
    // not reset with it.
    QLabel* m_sheetError = nullptr;
    QPushButton* m_sheetCancel = nullptr;
    QPushButton* m_sheetDelete = nullptr;
};
