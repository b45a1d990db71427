// Prints a line as it starts, then makes sure of the OpenMP limit and prints what the OpenMP
// runtime itself read at load time, and its arguments.
// With "--regions" (or "--regions-libgomp", regions handed back to libgomp) it runs parallel
// regions the way Tesseract does and prints what they computed, where they ran and how many
// threads the process has after them instead. "--as-the-app" first skips the limit.
#include "platform/OpenMP.h"

#include <dlfcn.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" void GOMP_parallel_sections(void (*)(void*), void*, unsigned, unsigned, unsigned);

namespace {

// The threads of this process: libgomp's workers stay on after a region.
int threadCount() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    int threads = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
    }
    std::fclose(status);
    return threads;
}

// Sections within sections within a parallel loop: each level must run each of its sections once.
void runRegions() {
    std::string order;
    int level = -1;
#pragma omp parallel sections num_threads(4)
    {
#pragma omp section
        {
            order += 'a';
#pragma omp parallel sections num_threads(2)
            {
#pragma omp section
                order += 'x';
#pragma omp section
                order += 'y';
            }
        }
#pragma omp section
        order += 'b';
#pragma omp section
        {
            level = omp_get_level();
            order += 'c';
        }
    }
    long sum = 0;
#pragma omp parallel for num_threads(4) reduction(+ : sum)
    for (int i = 1; i <= 100; ++i) {
        int sections = 0;
#pragma omp parallel sections num_threads(2) reduction(+ : sections)
        {
#pragma omp section
            ++sections;
#pragma omp section
            ++sections;
        }
        sum += i * sections;
    }
    std::sort(order.begin(), order.end());
    const bool interposed = dlsym(RTLD_DEFAULT, "GOMP_parallel_sections") ==
                            reinterpret_cast<void*>(&GOMP_parallel_sections);
    std::printf("sections=%s sum=%ld inline=%d interposed=%d threads=%d\n", order.c_str(), sum,
                int(level == 0), int(interposed), threadCount());
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("started\n");
    // "--as-the-app": no limit is made sure of, as the app does not.
    const bool asTheApp = argc > 1 && std::strcmp(argv[1], "--as-the-app") == 0;
    if (asTheApp) {
        --argc;
        ++argv;
    } else {
        platform::ensureSingleThreadedOpenMP(argc, argv);
    }
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    std::printf("env=%s runtime=%d\n", limit ? limit : "", omp_get_thread_limit());
    if (argc == 2 && std::strncmp(argv[1], "--regions", 9) == 0) {
        platform::setOpenMPRegionsInline(std::strcmp(argv[1], "--regions-libgomp") != 0);
        runRegions();
        return 0;
    }
    for (int i = 1; i < argc; ++i) std::printf("arg=%s\n", argv[i]);
    return 0;
}
