#pragma once

// Marks of the start-up for the start probe (bench/): with ORVANTA_STARTUP_TRACE=1 in the
// environment, each mark goes to standard error as "startup-trace <monotonic ms> <step>".
// Otherwise nothing is written.
namespace StartupTrace {

void mark(const char* step);

}  // namespace StartupTrace
