#pragma once

#include "schoolpages/NativeSchoolConnectionPageModel.h"

#include <QWidget>

#include <functional>

class NativePageColumn;
class NativeWorkspaceNavigation;

// The school connection page: whether the school portal, this computer and the phone are
// linked, the one next step that fits, and disconnecting the school from this computer.
// It reloads whenever a school run it started has ended.
class NativeSchoolConnectionPage : public QWidget {
    Q_OBJECT
public:
    NativeSchoolConnectionPage(std::function<void(const QString&)> onOpenWeb,
                               NativeWorkspaceNavigation& navigation, QWidget* parent,
                               SchoolConnectionActions actions);

    [[nodiscard]] NativeSchoolConnectionPageModel& model() { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    QWidget* heroCard();
    QWidget* healthCard();
    QWidget* actionCard();
    void confirmDisconnect();

    NativeSchoolConnectionPageModel m_model;
    std::function<void(const QString&)> m_onOpenWeb;
    NativePageColumn* m_column = nullptr;
    QWidget* m_content = nullptr;
    bool m_loadedOnce = false;
};
