#pragma once

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <vector>

class NativeCameraFeedbackPageModel;
class NativeWorkspaceNavigation;
class QLabel;
class QPushButton;
class QVBoxLayout;
class ToolsHeading;
class ToolsPage;
class ToolsPanel;
class ToolsState;
struct CameraFeedbackItem;
struct CameraFeedbackResult;

// Feedback on photographed pages: the pages are read on this computer and only their text is
// sent for a review.
class NativeCameraFeedbackPage : public QWidget {
    Q_OBJECT
public:
    explicit NativeCameraFeedbackPage(NativeWorkspaceNavigation& navigation, QWidget* parent = nullptr);

    [[nodiscard]] NativeCameraFeedbackPageModel& model() { return *m_model; }

    // "1 PAGE READ", "0 PAGES READ", "3 PAGES READ".
    [[nodiscard]] static QString pagesReadText(qint64 pagesRead);

private:
    // One chosen page's row, kept while the page is in the list.
    struct PageRow {
        QUuid id;
        QWidget* row = nullptr;
        QWidget* rule = nullptr;  // the hairline above it, none for the first row
        QLabel* symbol = nullptr;
        QLabel* title = nullptr;
        QLabel* status = nullptr;
        QPushButton* remove = nullptr;
    };

    void showState();
    void showPages();
    PageRow makeRow(const QUuid& id);
    QWidget* feedbackResult(const CameraFeedbackResult& result);
    QWidget* resultSection(const QString& title, const std::vector<CameraFeedbackItem>& items,
                           const QColor& color, const QString& objectName);

    NativeCameraFeedbackPageModel* m_model;
    ToolsPage* m_page;
    ToolsHeading* m_heading = nullptr;
    ToolsPanel* m_errorPanel = nullptr;
    ToolsState* m_errorState = nullptr;
    ToolsPanel* m_emptyPanel = nullptr;
    QPushButton* m_chooseButton = nullptr;
    ToolsPanel* m_pagesPanel = nullptr;
    QLabel* m_pageCount = nullptr;
    QVBoxLayout* m_pageRows = nullptr;
    std::vector<PageRow> m_rows;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_feedbackButton = nullptr;
    QWidget* m_resultColumn = nullptr;
    QPointer<QWidget> m_result;  // the feedback shown, drawn once when it arrives
    QPushButton* m_againButton = nullptr;
};
