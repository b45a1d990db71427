/*
 * A widget page that keeps its state in a model, reachable through model(), and its layout in a
 * DashboardPage. The private part is one rebuild step with two card builders, one for the summary
 * and one for a given subject's progress.
 */
#pragma once

#include <QPointer>
#include <QWidget>

class DashboardPage;
class NativeReviewProgressPageModel;
class NativeWorkspaceNavigation;
class QVBoxLayout;
struct DashboardSubjectProgress;

// The "Draft progress" page: how each subject's reviewed drafts moved.
class NativeReviewProgressPage : public QWidget {
    Q_OBJECT
public:
    explicit NativeReviewProgressPage(NativeWorkspaceNavigation* navigation = nullptr,
                                      QWidget* parent = nullptr);
    [[nodiscard]] NativeReviewProgressPageModel& model() const { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* summaryCard() const;
    QWidget* progressCard(const DashboardSubjectProgress& subject);

    NativeWorkspaceNavigation* m_navigation;
    NativeReviewProgressPageModel* m_model;
    DashboardPage* m_page;
};
