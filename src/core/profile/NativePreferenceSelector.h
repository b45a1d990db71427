#pragma once

#include "profile/NativeCustomizationPageModel.h"

#include <QWidget>

class QLabel;
class QPushButton;

#include <functional>
#include <optional>
#include <vector>

// A titled row of options, the chosen one filled with the accent, read as a radio group. A click
// (or an arrow, which clicks the next option) reports the option's value, also when it is already
// chosen; the row then shows whatever the page chose in answer, so a choice the page drops
// leaves the old option chosen.
class NativePreferenceSelector : public QWidget {
    Q_OBJECT
public:
    NativePreferenceSelector(const QString& title, const std::optional<QString>& note,
                             const std::vector<NativePreferenceOption>& options, const QString& selected,
                             std::function<void(const QString&)> onSelect, QWidget* parent = nullptr);

    // Changes the chosen option in place.
    void setSelected(const QString& selected);
    // Why the last choice could not be saved, under the options; none hides it.
    void setFailure(const std::optional<QString>& failure);

private:
    std::vector<QPushButton*> m_buttons;
    QLabel* m_failure = nullptr;
    QString m_selected;
};
