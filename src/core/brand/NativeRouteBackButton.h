#pragma once

#include <QPushButton>

#include <functional>

// The outlined "‹ Back" button of the profile and settings pages. It knows no route: the page
// says what going back means.
class NativeRouteBackButton : public QPushButton {
    Q_OBJECT
public:
    NativeRouteBackButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
};
