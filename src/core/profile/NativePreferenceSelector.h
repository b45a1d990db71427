#pragma once

#include "profile/NativeCustomizationPageModel.h"

#include <QWidget>

class QPushButton;

#include <functional>
#include <optional>
#include <vector>

// A titled row of options, the chosen one filled with the accent. A click reports the option's
// value, also when it is already chosen.
class NativePreferenceSelector : public QWidget {
    Q_OBJECT
public:
    NativePreferenceSelector(const QString& title, const std::optional<QString>& note,
                             const std::vector<NativePreferenceOption>& options, const QString& selected,
                             bool disabled, std::function<void(const QString&)> onSelect,
                             QWidget* parent = nullptr);

    // Changes the chosen option and whether the options take clicks, in place.
    void setSelected(const QString& selected);
    void setOptionsEnabled(bool enabled);

private:
    std::vector<QPushButton*> m_buttons;
};
