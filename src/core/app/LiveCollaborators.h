#pragma once

#include "overlay/FeedbackEngine.h"
#include "schoolpages/NativeSchoolConnectionPageModel.h"

class AppDelegate;

// The collaborators the composition root hands the services it builds: the real desktop, the
// real services, and the app delegate where a service must reach the app's windows (none: the
// engine works without windows, its work at once, its captures without the overlay).
FeedbackEngine::Collaborators liveFeedbackCollaborators(AppDelegate* root = nullptr);
// The school connection page's runs, on the shared school watcher.
SchoolConnectionActions liveSchoolConnectionActions();
