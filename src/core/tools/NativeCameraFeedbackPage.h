#pragma once

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <vector>

class NativeCameraFeedbackPageModel;
class NativeWorkspaceNavigation;
class QLabel;
class QPushButton;
class ToolsHeading;
class ToolsFailurePanel;
class ToolsPage;
class ToolsPanel;
struct CameraFeedbackItem;
struct CameraPage;
namespace Kit {
class KeptRows;
}
struct CameraFeedbackResult;

// Feedback on photographed pages: the pages are read on this computer and only their text is
// sent for a review.
class NativeCameraFeedbackPage : public QWidget {
    Q_OBJECT
public:
    explicit NativeCameraFeedbackPage(NativeWorkspaceNavigation& navigation, QWidget* parent = nullptr);
    ~NativeCameraFeedbackPage() override;

    [[nodiscard]] NativeCameraFeedbackPageModel& model() { return *m_model; }

    // "1 PAGE READ", "0 PAGES READ", "3 PAGES READ".
    [[nodiscard]] static QString pagesReadText(qint64 pagesRead);

private:
    void showState();
    void showPages();
    QWidget* makeRow(const QUuid& id);
    void showRow(QWidget* row, const CameraPage& page, int index);
    QWidget* feedbackResult(const CameraFeedbackResult& result);
    QWidget* resultSection(const QString& title, const std::vector<CameraFeedbackItem>& items,
                           const QColor& color, const QString& objectName);

    NativeCameraFeedbackPageModel* m_model;
    ToolsPage* m_page;
    ToolsHeading* m_heading = nullptr;
    ToolsFailurePanel* m_errorPanel = nullptr;
    ToolsPanel* m_emptyPanel = nullptr;
    QPushButton* m_chooseButton = nullptr;
    ToolsPanel* m_pagesPanel = nullptr;
    QLabel* m_pageCount = nullptr;
    std::unique_ptr<Kit::KeptRows> m_rows;  // the chosen pages' rows, by page id
    QPushButton* m_addButton = nullptr;
    QPushButton* m_feedbackButton = nullptr;
    QWidget* m_resultColumn = nullptr;
    QPointer<QWidget> m_result;  // the feedback shown, drawn once when it arrives
    QPushButton* m_againButton = nullptr;
};
