#pragma once

#include "study/NativePracticePageModel.h"
#include "study/StudyWidgets.h"
#include "workspace/NativeWorkspaceNavigation.h"
#include "workspace/ToolsPageKit.h"

#include <QPointer>

// Quick practice: one multiple-choice question at a time with an immediate verdict.
class NativePracticePage : public ToolsPage {
    Q_OBJECT
public:
    explicit NativePracticePage(NativeWorkspaceNavigation& navigation, QWidget* parent = nullptr);

    [[nodiscard]] NativePracticePageModel& model() { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* questionPanel(const ExamQuestion& question);
    QWidget* answerRow(const ExamQuestion& question, qsizetype index);

    // A page waiting for deletion may outlive the workspace it was shown in.
    QPointer<NativeWorkspaceNavigation> m_navigation;
    NativePracticePageModel* m_model;
    QPointer<ToolsHeading> m_heading;
    QString m_builtQuestion;     // the question last shown
    bool m_builtLoading = false;  // whether the last build showed a question loading
    studyui::PageRedraw* m_redraw = nullptr;
    bool m_loadStarted = false;
};
