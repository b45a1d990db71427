#pragma once

#include <QList>
#include <QWidget>

class NativeDraftEditorPageModel;
class NativeWorkspaceNavigation;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class ToolsHeading;
class ToolsLoading;
class ToolsFailurePanel;
class ToolsPage;
struct DraftReviewResult;

// Reviews a draft PDF against its subject's criteria, then rechecks the edited text.
class NativeDraftEditorPage : public QWidget {
    Q_OBJECT
public:
    explicit NativeDraftEditorPage(NativeWorkspaceNavigation& navigation, QWidget* parent = nullptr);

    [[nodiscard]] NativeDraftEditorPageModel& model() { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();
    void showCriteria(const DraftReviewResult& review);
    QWidget* setupCard();

    NativeDraftEditorPageModel* m_model;
    ToolsPage* m_page;
    ToolsHeading* m_heading = nullptr;
    // Every part is made once, then shown, hidden or changed as the state goes.
    ToolsFailurePanel* m_errorPanel = nullptr;
    ToolsLoading* m_loading = nullptr;
    QWidget* m_setup = nullptr;
    QComboBox* m_subjectPicker = nullptr;
    QList<QPushButton*> m_levelChips;
    QPushButton* m_fileButton = nullptr;
    QPushButton* m_reviewButton = nullptr;
    QWidget* m_reviewed = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QPushButton* m_recheckButton = nullptr;
    QWidget* m_criteria = nullptr;
    QPushButton* m_anotherButton = nullptr;
    int m_shownReview = -1;  // the review serial the criteria show
    bool m_subjectsShown = false;
};
