/*
 * Puts kernel limits on the current process and moves bytes between standard input, standard
 * output and memory with plain system calls. The limits have to be set before input is read, since
 * the address space budget is added to what is mapped at that moment.
 */
#include "common/HelperMain.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace common::helper {

namespace {

// The address space in use now: the program and its libraries, mapped before any input.
std::uint64_t mappedBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long pages = 0;
    const int read = std::fscanf(statm, "%llu", &pages);
    std::fclose(statm);
    // The first field of statm is the total size in pages: 2,500 pages of 4,096 bytes give
    // 10,240,000 bytes. A result of 0 means failure, and limitSelf refuses it.
    return read == 1 ? pages * std::uint64_t(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

bool limitSelf(std::uint64_t addressSpaceBudgetBytes, unsigned processorSeconds) {
    ::mallopt(M_ARENA_MAX, 1);
    const std::uint64_t mapped = mappedBytes();
    if (mapped == 0 || processorSeconds == 0) return false;
    const rlimit space{rlim_t(mapped + addressSpaceBudgetBytes), rlim_t(mapped + addressSpaceBudgetBytes)};
    const rlimit processor{rlim_t(processorSeconds), rlim_t(processorSeconds) + 1};
    const rlimit core{0, 0};
    // The processor limit last: once it shows, the others are in force.
    return ::setrlimit(RLIMIT_AS, &space) == 0 && ::setrlimit(RLIMIT_CORE, &core) == 0 &&
           ::setrlimit(RLIMIT_CPU, &processor) == 0;
}

bool readInput(std::vector<std::uint8_t>& input, std::size_t limit) {
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        // Checked before the chunk is appended, so the vector does not grow past the limit;
        // exactly `limit` bytes still pass.
        if (input.size() + std::size_t(got) > limit) return false;
        input.insert(input.end(), chunk, chunk + got);
    }
}

bool writeAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // A pipe may take only part of the data, so the rest is offered again.
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

}  // namespace common::helper
