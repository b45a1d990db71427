#pragma once

#include "overlay/FeedbackEngine.h"
#include "schoolpages/NativeSchoolConnectionPageModel.h"

// The collaborators the composition root hands the services it builds: the real desktop, the
// real services, and the app delegate where a service must reach the app's windows.
FeedbackEngine::Collaborators liveFeedbackCollaborators();
// The school connection page's runs, on the shared school watcher.
SchoolConnectionActions liveSchoolConnectionActions();
