/*
 * Holds the single definition of each category the header declares, so all code logging to one
 * shares its on/off state.
 */
#include "common/LogCategories.h"

namespace common {

// Logging rules match the quoted string, not the identifier; with no severity given, all message
// types start enabled until a rule disables them.
Q_LOGGING_CATEGORY(lcApp, "orvanta.app")
Q_LOGGING_CATEGORY(lcOverlay, "orvanta.overlay")
Q_LOGGING_CATEGORY(lcDispatch, "orvanta.dispatch")
Q_LOGGING_CATEGORY(lcSchool, "orvanta.school")
Q_LOGGING_CATEGORY(lcService, "orvanta.service")
Q_LOGGING_CATEGORY(lcWorkspace, "orvanta.workspace")
Q_LOGGING_CATEGORY(lcDashboard, "orvanta.dashboard")
Q_LOGGING_CATEGORY(lcStudy, "orvanta.study")
Q_LOGGING_CATEGORY(lcTools, "orvanta.tools")
Q_LOGGING_CATEGORY(lcProfile, "orvanta.profile")
Q_LOGGING_CATEGORY(lcPlatform, "orvanta.platform")
Q_LOGGING_CATEGORY(lcRecorder, "orvanta.recorder")

}  // namespace common
