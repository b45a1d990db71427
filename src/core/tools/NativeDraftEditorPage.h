#pragma once

#include <QPointer>
#include <QWidget>

class NativeDraftEditorPageModel;
class NativeWorkspaceNavigation;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class ToolsHeading;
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
    void redraw();
    void refresh();
    QWidget* setupCard();
    QWidget* criteria(const DraftReviewResult& review);

    NativeDraftEditorPageModel* m_model;
    ToolsPage* m_page;
    ToolsHeading* m_heading = nullptr;
    NativeWorkspaceNavigation& m_navigation;
    // Kept across redraws so a recheck does not take the student's cursor away.
    QPlainTextEdit* m_editor;
    QPointer<QComboBox> m_subjectPicker;
    QPointer<QPushButton> m_reviewButton;
    QPointer<QPushButton> m_recheckButton;
    QPointer<QLabel> m_statusLabel;
    QList<QPointer<QPushButton>> m_levelChips;
    QString m_shape;
};
