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

private:
    void rebuild();
    QWidget* subjectPanel();
    QWidget* missionPanel();
    QWidget* workPanel();

    NativeCustomizationPageModel* m_model;
    QVBoxLayout* m_content = nullptr;
};
