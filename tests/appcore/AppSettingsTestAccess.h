#pragma once

#include "appcore/AppSettings.h"

#include <memory>

// The class names this one its friend; declared beside the tests, not inside any of their files,
// so that a file compiled in a batch (in a namespace of its own) still names the same class.
struct AppSettingsTestAccess {
    static std::unique_ptr<AppSettings> make() { return std::unique_ptr<AppSettings>(new AppSettings()); }
};
