#include "platform/OpenMP.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

void ensureSingleThreadedOpenMP(int argc, char** argv) {
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    if (limit && std::strcmp(limit, "1") == 0) return;
    // Set before the exec so the new image cannot loop, whatever happens.
    if (setenv("OMP_THREAD_LIMIT", "1", 1) != 0) return;
    if (argc < 1 || !argv || !argv[0]) return;
    std::fflush(nullptr);
    execv("/proc/self/exe", argv);
    // Exec failed: run on; recognition is slower but works.
}

}  // namespace platform
