#pragma once

#include <QPointer>
#include <QWidget>

class NativeCASLogPageModel;
class NativeWorkspaceNavigation;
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
    QString m_shape;
    QString m_shownError;  // the failure the page shows, so a new one is scrolled to once
};
