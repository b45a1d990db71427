#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class NativeCameraFeedbackPageModel;
class NativeWorkspaceNavigation;
class ToolsPage;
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
    void redraw();
    QWidget* pagesPanel();
    QWidget* feedbackResult(const CameraFeedbackResult& result);
    QWidget* resultSection(const QString& title, const std::vector<CameraFeedbackItem>& items,
                           const QColor& color, const QString& objectName);

    NativeCameraFeedbackPageModel* m_model;
    ToolsPage* m_page;
};
