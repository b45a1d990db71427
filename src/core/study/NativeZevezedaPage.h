#pragma once

#include "study/NativeZevezedaPageModel.h"
#include "study/StudyWidgets.h"
#include "workspace/NativeWorkspaceNavigation.h"
#include "workspace/ToolsPageKit.h"

#include <QPointer>

// The daily band puzzle: one round at a time, the right band and its reason once answered,
// and the day's score with a share text after the last round.
class NativeZevezedaPage : public ToolsPage {
    Q_OBJECT
public:
    explicit NativeZevezedaPage(NativeWorkspaceNavigation& navigation, QWidget* parent = nullptr);
    NativeZevezedaPage(NativeWorkspaceNavigation& navigation, ZeveZedaPuzzle puzzle,
                       QWidget* parent = nullptr);

    [[nodiscard]] NativeZevezedaPageModel& model() { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    // A page waiting for deletion may outlive the workspace it was shown in.
    QPointer<NativeWorkspaceNavigation> m_navigation;
    NativeZevezedaPageModel* m_model;
    studyui::PageRedraw* m_redraw = nullptr;
};
