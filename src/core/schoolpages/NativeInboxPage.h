#pragma once

#include "schoolpages/NativeInboxPageModel.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class NativeSheet;
class NativeWorkspaceNavigation;
class QPushButton;
class QVBoxLayout;
class ToolsPage;

// The school Inbox: a banner with the school source, four filters and the records in groups;
// a row opens its detail sheet. It loads once each time it comes on screen.
class NativeInboxPage : public QWidget {
    Q_OBJECT
public:
    using OpenURL = std::function<void(const QUrl&)>;

    // `openURL` hands a record's link to the desktop (the default browser unless a test gives
    // its own).
    NativeInboxPage(std::function<void(const QString&)> onOpenWeb, NativeWorkspaceNavigation& navigation,
                    QWidget* parent = nullptr, OpenURL openURL = {});

    [[nodiscard]] NativeInboxPageModel& model() { return m_model; }

    // Only web links leave the app from a record.
    [[nodiscard]] static std::optional<QUrl> openableURL(const std::optional<QString>& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void buildContent();
    void renderList();
    void showFilter();
    static void styleFilter(QPushButton* button, bool selected);
    void renderSheet();
    QWidget* banner(const ToolsDispatchSnapshot& snapshot);
    QWidget* filterBar();
    QWidget* recordRow(const ToolsDispatchRecord& record, bool last);
    QWidget* recordDetail(const ToolsDispatchRecord& record);

    NativeInboxPageModel m_model;
    std::function<void(const QString&)> m_onOpenWeb;
    OpenURL m_openURL;
    ToolsPage* m_page = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_listHost = nullptr;
    QWidget* m_list = nullptr;
    QList<QPushButton*> m_filterButtons;  // kept while the content stays
    QPointer<NativeSheet> m_sheet;
    bool m_loadedOnce = false;
};
