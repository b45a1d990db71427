/*
 * Takes a pane name and does nothing with it.
 */
#include "app/PrivacySettings.h"

void PrivacySettings::openPane(const QString&) {}
