/*
 * Creates the shared notification object on first use and never deletes it.
 */
#include "appcore/AppNotifications.h"

AppNotifications& AppNotifications::center() {
    static auto* center = new AppNotifications();
    return *center;
}
