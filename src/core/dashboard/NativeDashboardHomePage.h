#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class DashboardPage;
class NativeDashboardHomePageModel;
class NativeWorkspaceNavigation;

// The "Progress" home page: the focus subject with its next move, the week and target cards.
class NativeDashboardHomePage : public QWidget {
    Q_OBJECT
public:
    explicit NativeDashboardHomePage(std::function<void(const QString&)> onOpenWeb,
                                     NativeWorkspaceNavigation* navigation = nullptr,
                                     QWidget* parent = nullptr);
    [[nodiscard]] NativeDashboardHomePageModel& model() const { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* progressHome();

    NativeWorkspaceNavigation* m_navigation;
    NativeDashboardHomePageModel* m_model;
    DashboardPage* m_page;
};
