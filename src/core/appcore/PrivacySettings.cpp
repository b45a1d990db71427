/*
 * Ignores the anchor and does nothing, so calls return at once.
 */
#include "appcore/PrivacySettings.h"

void PrivacySettings::openPane(const QString&) {}
