#pragma once

#include "overlay/FeedbackEngine.h"

// The collaborators the composition root hands the services it builds: the real desktop, the
// real services, and the app delegate where a service must reach the app's windows.
FeedbackEngine::Collaborators liveFeedbackCollaborators();
