#pragma once

#include <QPointer>
#include <QWidget>

class DashboardPage;
class NativeYourIBPageModel;
class NativeWorkspaceNavigation;

// The "Your IB" page: reviews, the active plan and the ledger of CAS, drafts and the week.
class NativeYourIBPage : public QWidget {
    Q_OBJECT
public:
    explicit NativeYourIBPage(NativeWorkspaceNavigation* navigation = nullptr, QWidget* parent = nullptr);
    [[nodiscard]] NativeYourIBPageModel& model() const { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    NativeWorkspaceNavigation* m_navigation;
    NativeYourIBPageModel* m_model;
    DashboardPage* m_page;
};
