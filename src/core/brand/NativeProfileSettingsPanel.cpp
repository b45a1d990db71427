/*
 * A plain NativePanel whose only addition is its object name.
 */
#include "brand/NativeProfileSettingsPanel.h"

NativeProfileSettingsPanel::NativeProfileSettingsPanel(QWidget* parent) : NativePanel(parent) {
    setObjectName(QStringLiteral("profileSettingsPanel"));
}
