#pragma once

#include "profile/NativeCustomizationPageModel.h"

#include <QWidget>

class QVBoxLayout;

// The customization page: subjects, Today recommendations and work setup.
class NativeCustomizationPage : public QWidget {
    Q_OBJECT
public:
    NativeCustomizationPage(std::function<void(const QString&)> onOpenWeb,
                            NativeWorkspaceNavigation& navigation, QWidget* parent = nullptr);

    [[nodiscard]] NativeCustomizationPageModel& model() { return *m_model; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    [[nodiscard]] int chipColumns() const;
    QWidget* subjectPanel();
    QWidget* missionPanel();
    QWidget* workPanel();

    NativeCustomizationPageModel* m_model;
    QVBoxLayout* m_content = nullptr;
    int m_chipColumns = 0;
};
