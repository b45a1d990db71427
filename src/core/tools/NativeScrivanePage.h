#pragma once

#include <QWidget>

#include <functional>

class NativeWorkspaceNavigation;

// The workspace page that sends the student to the overlay or to Dispatch Mode. It holds no
// state: each button calls its callback once per click.
class NativeScrivanePage : public QWidget {
    Q_OBJECT
public:
    NativeScrivanePage(std::function<void()> onLaunchOverlay, std::function<void()> onShowDispatch,
                       NativeWorkspaceNavigation& navigation, QWidget* parent = nullptr);
};
