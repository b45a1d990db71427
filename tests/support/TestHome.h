#pragma once

#include <QString>

namespace testsupport {

// The temporary HOME (with XDG folders inside it) that every test process runs in.
[[nodiscard]] QString testHome();
// Removes the user defaults file, so the next reads see a first start.
void resetUserDefaults();

}  // namespace testsupport
