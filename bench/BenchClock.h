#pragma once

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

// What the speed measurements share.
namespace bench {

// The CPU time of every thread of this process, in milliseconds: the work done, whatever else
// the machine runs.
inline double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Points HOME at `folder` and drops the XDG folders, so a measurement's settings, data and
// caches never mix with the user's.
inline void usePrivateHome(const QString& folder) {
    setenv("HOME", qPrintable(folder), 1);
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        unsetenv(variable);
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace bench
