/*
 * Declares a widget that ties one NativeProfilePageModel to the labels, bars and link rows drawn
 * from it, and that keeps track of a detail sheet on top.
 */
#pragma once

#include "profile/NativeProfilePageModel.h"

#include <QPointer>
#include <QWidget>

class NativeProfileAvatar;
class NativeProfileBar;
class NativeProfileLinkRow;
class NativeSheet;
class QLabel;
class QVBoxLayout;

// The "You" page: identity, summary figures, ATL skills, study progress and connected study.
class NativeProfilePage : public QWidget {
    Q_OBJECT
public:
    NativeProfilePage(std::function<void(const QString&)> onOpenWeb, NativeWorkspaceNavigation& navigation,
                      QWidget* parent = nullptr);
    ~NativeProfilePage() override;

    [[nodiscard]] NativeProfilePageModel& model() { return *m_model; }
    [[nodiscard]] QWidget* openSheet() const;

private:
    // Hides every overload of QWidget::update() within this class, so a plain repaint here has to
    // be asked for as QWidget::update().
    void update();
    void updateSheet();

    // Held by reference, so the navigation object must outlive the page.
    NativeWorkspaceNavigation& m_navigation;
    NativeProfilePageModel* m_model;
    QWidget* m_loading = nullptr;
    QWidget* m_errorCard = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_identity = nullptr;
    NativeProfileAvatar* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_handle = nullptr;
    QWidget* m_workspaceBlocks = nullptr;
    QLabel* m_reviews = nullptr;
    QLabel* m_average = nullptr;
    QLabel* m_subjects = nullptr;
    QLabel* m_atlSubtitle = nullptr;
    std::vector<std::pair<QLabel*, NativeProfileBar*>> m_skills;
    NativeProfileLinkRow* m_historyRow = nullptr;
    NativeProfileLinkRow* m_plansRow = nullptr;
    NativeProfileLinkRow* m_schoolRow = nullptr;
    NativeProfileLinkRow* m_macRow = nullptr;
    NativeProfileLinkRow* m_remindersRow = nullptr;
    QLabel* m_workDays = nullptr;
    // QPointer turns null by itself when the sheet is destroyed, so a sheet deleted elsewhere
    // leaves no dangling pointer here.
    QPointer<QWidget> m_sheet;
    QPointer<NativeSheet> m_sheetFrame;
    std::optional<NativeProfilePageModel::Detail> m_sheetDetail;
};
