#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class NativeCASLogPageModel;
class NativeWorkspaceNavigation;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class ToolsPage;

// Logs one CAS experience in a few seconds: what happened, the strand, the learning
// outcomes it shows and an optional photo.
class NativeCASLogPage : public QWidget {
    Q_OBJECT
public:
    explicit NativeCASLogPage(NativeWorkspaceNavigation& navigation, QWidget* parent = nullptr);

    [[nodiscard]] NativeCASLogPageModel& model() { return *m_model; }

private:
    void redraw();
    void refresh();
    QWidget* entryPanel();
    QWidget* outcomesPanel();

    NativeWorkspaceNavigation& m_navigation;
    NativeCASLogPageModel* m_model;
    ToolsPage* m_page;
    // Kept across redraws so the student's cursor stays where it was.
    QPlainTextEdit* m_sentenceEditor;
    QPointer<QPushButton> m_saveButton;
    QPointer<QPushButton> m_suggestButton;
    QPointer<QPushButton> m_retryButton;
    // The form's rows, changed in place by the student's choices.
    QPointer<QPushButton> m_evidenceRow;
    QPointer<QWidget> m_evidenceBadge;
    QPointer<QLabel> m_evidenceTitle;
    QPointer<QLabel> m_evidenceDetail;
    QList<QPointer<QPushButton>> m_strandButtons;
    QList<QPointer<QPushButton>> m_outcomeRows;
    QList<QPointer<QLabel>> m_outcomeMarks;
    QPointer<QLabel> m_selectedCount;
    QPointer<QLabel> m_rationale;
    QString m_shape;
    QString m_shownError;  // the failure the page shows, so a new one is scrolled to once
};
