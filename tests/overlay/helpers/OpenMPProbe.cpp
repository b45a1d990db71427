// Prints a line as it starts, then makes sure of the OpenMP limit and prints what the OpenMP
// runtime itself read at load time, and its arguments.
#include "platform/OpenMP.h"

#include <omp.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    std::printf("started\n");
    platform::ensureSingleThreadedOpenMP(argc, argv);
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    std::printf("env=%s runtime=%d\n", limit ? limit : "", omp_get_thread_limit());
    for (int i = 1; i < argc; ++i) std::printf("arg=%s\n", argv[i]);
    return 0;
}
