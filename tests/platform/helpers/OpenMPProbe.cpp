// Prints a line as it starts, then makes sure of the OpenMP limit and prints what the OpenMP
// runtime itself read at load time, and its arguments.
// With "--regions" (or "--regions-libgomp", regions handed back to libgomp) it runs parallel
// regions the way Tesseract does and prints what they computed, where they ran and how many
// threads the process has after them instead. "--as-the-app" first skips the limit.
#include "platform/OpenMP.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// libgomp's ABI, called as GCC compiles Tesseract's `#pragma omp` regions into it. Written out
// by hand, so the probe calls the same entry points whichever compiler builds it (clang would
// compile pragmas into its own runtime's).
extern "C" {
void GOMP_parallel(void (*)(void*), void*, unsigned, unsigned);
void GOMP_parallel_sections(void (*)(void*), void*, unsigned, unsigned, unsigned);
unsigned GOMP_sections_next();
void GOMP_sections_end_nowait();
int omp_get_level();
int omp_get_thread_limit();
int omp_get_num_threads();
int omp_get_thread_num();
}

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

// `#pragma omp parallel sections num_threads(threads)` with `count` sections: every thread of the
// team takes sections (numbered from 1) until none is left.
template <typename Section>
void parallelSections(unsigned threads, unsigned count, Section& section) {
    GOMP_parallel_sections(
        [](void* data) {
            for (unsigned number = GOMP_sections_next(); number != 0; number = GOMP_sections_next())
                (*static_cast<Section*>(data))(number);
            GOMP_sections_end_nowait();
        },
        &section, threads, count, 0);
}

// `#pragma omp parallel for num_threads(threads)` over [first, last], statically scheduled.
template <typename Body>
void parallelFor(unsigned threads, int first, int last, Body& body) {
    struct Loop {
        Body* body;
        int first, last;
    } loop{&body, first, last};
    GOMP_parallel(
        [](void* data) {
            const auto& l = *static_cast<Loop*>(data);
            const int team = omp_get_num_threads();
            const int self = omp_get_thread_num();
            const int length = l.last - l.first + 1;
            const int chunk = (length + team - 1) / team;
            const int from = l.first + self * chunk;
            const int to = std::min(l.last, from + chunk - 1);
            for (int i = from; i <= to; ++i) (*l.body)(i);
        },
        &loop, threads, 0);
}

// Sections within sections within a parallel loop: each level must run each of its sections once.
void runRegions() {
    std::mutex orderLock;
    std::string order;
    const auto add = [&](char c) {
        const std::lock_guard lock(orderLock);
        order += c;
    };
    std::atomic<int> level{-1};
    auto inner = [&](unsigned number) { add(number == 1 ? 'x' : 'y'); };
    auto outer = [&](unsigned number) {
        if (number == 1) {
            add('a');
            parallelSections(2, 2, inner);
        } else if (number == 2) {
            add('b');
        } else {
            level = omp_get_level();
            add('c');
        }
    };
    parallelSections(4, 3, outer);

    std::atomic<long> sum{0};
    auto step = [&](int i) {
        std::atomic<int> sections{0};
        auto count = [&](unsigned) { ++sections; };
        parallelSections(2, 2, count);
        sum += i * sections;
    };
    parallelFor(4, 1, 100, step);

    std::sort(order.begin(), order.end());
    const bool interposed = dlsym(RTLD_DEFAULT, "GOMP_parallel_sections") ==
                            reinterpret_cast<void*>(&GOMP_parallel_sections);
    std::printf("sections=%s sum=%ld inline=%d interposed=%d threads=%d\n", order.c_str(), sum.load(),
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
