#pragma once

#include "study/NativePracticePageModel.h"
#include "study/StudyWidgets.h"
#include "workspace/kit/ToolsPageKit.h"

class NativeWorkspaceNavigation;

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

    NativeWorkspaceNavigation& m_navigation;
    NativePracticePageModel* m_model;
    studyui::DeferredCall* m_redraw;
    bool m_loadStarted = false;
};
