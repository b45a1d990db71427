#pragma once

#include <QLoggingCategory>

// One category per subsystem folder, so a subsystem's messages can be switched on or off alone
// (QT_LOGGING_RULES="orvanta.school.debug=true"). Here, in the lowest layer, every folder may
// include it.
namespace common {

Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcOverlay)
Q_DECLARE_LOGGING_CATEGORY(lcDispatch)
Q_DECLARE_LOGGING_CATEGORY(lcSchool)
Q_DECLARE_LOGGING_CATEGORY(lcService)
Q_DECLARE_LOGGING_CATEGORY(lcWorkspace)
Q_DECLARE_LOGGING_CATEGORY(lcDashboard)
Q_DECLARE_LOGGING_CATEGORY(lcStudy)
Q_DECLARE_LOGGING_CATEGORY(lcTools)
Q_DECLARE_LOGGING_CATEGORY(lcProfile)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
// The audio recorder's restarts keep the name they have always been logged under.
Q_DECLARE_LOGGING_CATEGORY(lcRecorder)

}  // namespace common
