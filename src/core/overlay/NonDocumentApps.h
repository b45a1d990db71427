#pragma once

#include "platform/WindowSystem.h"

// Whether the application is one that never holds the student's document (terminals, code
// editors, file managers, the desktop's own agents), by its window class or its name. The
// writing check never chooses it, and the capture passes over its windows.
[[nodiscard]] bool isNonDocumentApp(const platform::RunningApplication& app);
