#pragma once

#include "app/NativeStudentFeaturesCallbacks.h"
#include "app/NativeWorkspacePageTable.h"
#include "service/NativeAccount.h"
#include "service/NativeWriteOrder.h"

#include <QPointer>
#include <QWidget>

#include <qcorotask.h>

#include <optional>

class NativeWorkspaceNavigation;
class QLabel;
class QVBoxLayout;

// The native workspace over the web view: a header with the way back to the web app and the
// selected page's title, a hairline, and the selected page below.
class NativeStudentFeaturesView : public QWidget {
    Q_OBJECT
public:
    NativeStudentFeaturesView(NativeWorkspaceNavigation& navigation, NativeStudentFeaturesCallbacks callbacks,
                              QWidget* parent = nullptr);

    [[nodiscard]] const NativeStudentFeaturesCallbacks& callbacks() const { return m_callbacks; }
    // The page showing now, built by the page table for the selected tab.
    [[nodiscard]] QWidget* page() const { return m_page; }
    // The area the selected page fills.
    [[nodiscard]] QWidget* pageArea() const { return m_pageArea; }
    // The signed-in account, once loaded; only the settings page receives it.
    [[nodiscard]] const std::optional<NativeAccount>& account() const { return m_account; }

    // Loads the account again; a failure of any kind leaves none, silently.
    QCoro::Task<void> refreshAccount();

signals:
    void accountChanged();

private:
    void updateTitle();
    void rebuildPage();
    void renewPage();
    [[nodiscard]] NativeWorkspacePageInputs pageInputs();

    NativeWorkspaceNavigation& m_navigation;
    NativeStudentFeaturesCallbacks m_callbacks;
    QLabel* m_title = nullptr;
    QVBoxLayout* m_pageLayout = nullptr;
    QWidget* m_pageArea = nullptr;
    QPointer<QWidget> m_page;
    NativeWorkspaceTab m_pageTab = NativeWorkspaceTab::today;
    std::optional<NativeAccount> m_account;
    NativeWriteOrder m_accountLoads;
};
