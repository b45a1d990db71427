#pragma once

#include "brand/NativePageKit.h"

// The card of the profile and settings pages: the workspace card (black rounded body, 1 px
// hairline drawn over the content), under the name those pages use. No inset of its own.
class NativeProfileSettingsPanel : public NativePanel {
    Q_OBJECT
public:
    explicit NativeProfileSettingsPanel(QWidget* parent = nullptr);
};
