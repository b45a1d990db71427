#include "school/SchoolBrowserBridgeInstaller.h"

// The school-bridge helper does not ship yet, so there is nothing to register.
void SchoolBrowserBridgeInstaller::installIfPossible() {}
