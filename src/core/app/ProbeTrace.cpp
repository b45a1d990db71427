/*
 * Writes timed step marks to standard error when the environment asks for them.
 */
#include "app/ProbeTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace ProbeTrace {

void mark(const char* step) {
    // Read once, at the first mark.
    static const bool enabled = [] {
        const char* value = std::getenv("ORVANTA_PROBE_TRACE");
        return value && std::strcmp(value, "1") == 0;
    }();
    if (!enabled) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678900 ns print as 12345.679.
    std::fprintf(stderr, "probe-trace %.3f %s\n", double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6,
                 step);
    std::fflush(stderr);
}

}  // namespace ProbeTrace
