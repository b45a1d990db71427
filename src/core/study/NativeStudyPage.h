#pragma once

#include "study/NativeStudyPageModel.h"
#include "study/StudyWidgets.h"
#include "workspace/NativeWorkspaceNavigation.h"
#include "workspace/ToolsPageKit.h"

#include <QPointer>

class QGridLayout;
class QPushButton;
class QWidget;

// The exam-paper study page: it draws its model and forwards the student's actions to it.
class NativeStudyPage : public ToolsPage {
    Q_OBJECT
public:
    explicit NativeStudyPage(NativeWorkspaceNavigation& navigation, QWidget* parent = nullptr);

    [[nodiscard]] NativeStudyPageModel& model() { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSubjectCards();
    void rebuild();
    void refresh();
    [[nodiscard]] QString structureKey() const;
    // Which step the page shows: the failure, the subjects, a subject's papers or a paper.
    [[nodiscard]] QString stepKey() const;

    QWidget* content();
    QWidget* subjectPicker(const StudyCatalog& catalog);
    QWidget* paperPicker(const StudySubject& subject);
    QWidget* setup(const StudyPaper& paper);
    QWidget* modeCard(StudyMode mode, const QString& title, const QString& copy);
    QWidget* choiceRow(const QString& title, const std::vector<int>& choices, int selection,
                       const QString& suffix, const QString& name, void (NativeStudyPageModel::*set)(int));
    QWidget* runner(const StudyPaper& paper);
    QWidget* questionView(const StudyQuestion& question);
    QPushButton* backToSetupButton();
    QWidget* selfAssessView();
    QWidget* feedbackView(const StudyQuestion& question, const StudyFeedback& feedback);
    QWidget* resultsView();

    // A page waiting for deletion may outlive the workspace it was shown in.
    QPointer<NativeWorkspaceNavigation> m_navigation;
    NativeStudyPageModel* m_model;
    QPointer<ToolsHeading> m_heading;
    QString m_builtTitle;
    QPointer<QPushButton> m_submit;
    // A multiple-choice question's options, each with the mark it shows while it is marked.
    QList<std::pair<QPointer<studyui::CardButton>, QPointer<QWidget>>> m_options;
    QString m_builtQuestion;  // the question last shown for answering
    QPointer<QPushButton> m_retry;  // the failed catalog's "Try again"
    QPointer<QWidget> m_body;       // the row below the heading
    QString m_builtStep;
    QPointer<QGridLayout> m_subjectGrid;
    QList<QPointer<QWidget>> m_subjectCards;
    int m_subjectColumns = 0;
    QString m_builtSubtitle;
    studyui::PageRedraw* m_redraw = nullptr;
    bool m_loadedOnce = false;
    int m_catalogTries = 0;  // loads of the catalog asked for, failed so far but the last
};
