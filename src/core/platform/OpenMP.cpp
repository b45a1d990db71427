#include "platform/OpenMP.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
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

namespace {

std::atomic<bool> regionsInline{true};

// libgomp's own definition of an entry point we stand in for.
template <typename Function>
Function* libgompEntry(const char* name) {
    void* entry = dlsym(RTLD_NEXT, name);
    if (!entry) {
        std::fprintf(stderr, "OpenMP runtime without %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function*>(entry);
}

// The sections of the inline `parallel sections` region this thread is in, if any.
struct InlineSections {
    unsigned next = 0;
    unsigned count = 0;
    bool active = false;
};
thread_local InlineSections inlineSections;

// A region's own sections for its length: the sections of a region around it come back at its
// end, and a region without sections of its own (or run by libgomp) hides them meanwhile.
class SectionsOfRegion {
public:
    explicit SectionsOfRegion(InlineSections sections) : m_outer(inlineSections) { inlineSections = sections; }
    ~SectionsOfRegion() { inlineSections = m_outer; }
    SectionsOfRegion(const SectionsOfRegion&) = delete;
    SectionsOfRegion& operator=(const SectionsOfRegion&) = delete;

private:
    const InlineSections m_outer;
};

}  // namespace

void setOpenMPRegionsInline(bool inlined) {
    regionsInline.store(inlined, std::memory_order_relaxed);
}

}  // namespace platform

// The entry points GCC compiles `#pragma omp parallel` and `#pragma omp parallel sections` into
// (libgomp's ABI since GCC 4.9). Inside an inline region there is no team: libgomp's own
// work-sharing calls see an orphaned construct on one thread, which they support.
extern "C" {

void GOMP_parallel(void (*function)(void*), void* data, unsigned threads, unsigned flags);
void GOMP_parallel_sections(void (*function)(void*), void* data, unsigned threads, unsigned count,
                            unsigned flags);
unsigned GOMP_sections_next();
void GOMP_sections_end_nowait();

void GOMP_parallel(void (*function)(void*), void* data, unsigned threads, unsigned flags) {
    const platform::SectionsOfRegion scope({});
    if (platform::regionsInline.load(std::memory_order_relaxed)) {
        function(data);
        return;
    }
    static auto* const libgomp = platform::libgompEntry<void(void (*)(void*), void*, unsigned, unsigned)>(
        "GOMP_parallel");
    libgomp(function, data, threads, flags);
}

void GOMP_parallel_sections(void (*function)(void*), void* data, unsigned threads, unsigned count,
                            unsigned flags) {
    if (platform::regionsInline.load(std::memory_order_relaxed)) {
        const platform::SectionsOfRegion scope({1, count, true});
        function(data);
        return;
    }
    static auto* const libgomp =
        platform::libgompEntry<void(void (*)(void*), void*, unsigned, unsigned, unsigned)>(
            "GOMP_parallel_sections");
    const platform::SectionsOfRegion scope({});
    libgomp(function, data, threads, count, flags);
}

// Sections of a region libgomp runs (or of an orphaned `sections` construct) stay libgomp's.
unsigned GOMP_sections_next() {
    platform::InlineSections& sections = platform::inlineSections;
    if (sections.active) return sections.next <= sections.count ? sections.next++ : 0;
    static auto* const libgomp = platform::libgompEntry<unsigned()>("GOMP_sections_next");
    return libgomp();
}

void GOMP_sections_end_nowait() {
    if (platform::inlineSections.active) return;
    static auto* const libgomp = platform::libgompEntry<void()>("GOMP_sections_end_nowait");
    libgomp();
}

}  // extern "C"
