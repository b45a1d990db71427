#pragma once

#include <QString>

class PrivacySettings {
public:
    // The desktop has no privacy panes for screen capture or input on X11, so there is
    // nothing to open; callers need no special case.
    static void openPane(const QString& anchor);
};
