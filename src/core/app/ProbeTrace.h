#pragma once

// Marks of the start-up and of each check for the probes (bench/): with ORVANTA_PROBE_TRACE=1 in the
// environment, each mark goes to standard error as "probe-trace <monotonic ms> <step>".
// Otherwise nothing is written.
namespace ProbeTrace {

void mark(const char* step);

}  // namespace ProbeTrace
