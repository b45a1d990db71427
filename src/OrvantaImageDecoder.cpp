// Decodes one HEIF picture for the app in a process of its own, so that no file can abort the
// app (libheif stops on assertions) or exhaust its memory (libheif has no allocation limits).
// It limits its own address space and processor time before it reads a byte of input.
//
// Standard input: the file. Standard output, only when decoded: "ORVP", the width and the height
// (32 bits each, big-endian), then the rows, width × 4 bytes of RGBA each.
// Exit status: 0 decoded, 3 too large, 4 undecodable.

#include "common/HeifBoxes.h"
#include "common/HeifDecoding.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

namespace {

enum Status { decoded = 0, tooLarge = 3, undecodable = 4 };

// Room for the largest picture allowed: the canvas in YCbCr, its RGBA copy, an alpha plane and
// the codec's frames. A grid of 8192 × 8192 pixels (the limit) peaks at 470 MB above the mapped
// libraries, a 12-megapixel photo at 96 MB.
constexpr std::uint64_t addressSpaceBudgetMegabytes = 640;
// A 64-megapixel grid takes about 12 s here.
constexpr rlim_t processorSeconds = 60;

// The address space in use now: the program and its libraries, mapped before any input.
std::uint64_t mappedBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long pages = 0;
    const int read = std::fscanf(statm, "%llu", &pages);
    std::fclose(statm);
    return read == 1 ? pages * std::uint64_t(::sysconf(_SC_PAGESIZE)) : 0;
}

bool limitSelf() {
    // One allocator arena: each further arena reserves 64 MB of address space.
    ::mallopt(M_ARENA_MAX, 1);
    const std::uint64_t mapped = mappedBytes();
    if (mapped == 0) return false;
    const rlimit space{rlim_t(mapped + addressSpaceBudgetMegabytes * 1024 * 1024),
                       rlim_t(mapped + addressSpaceBudgetMegabytes * 1024 * 1024)};
    // SIGXCPU at the soft limit, SIGKILL a second later.
    const rlimit processor{processorSeconds, processorSeconds + 1};
    const rlimit core{0, 0};
    // The processor limit last: once it shows, the others are in force.
    return ::setrlimit(RLIMIT_AS, &space) == 0 && ::setrlimit(RLIMIT_CORE, &core) == 0 &&
           ::setrlimit(RLIMIT_CPU, &processor) == 0;
}

bool readInput(std::vector<std::uint8_t>& input) {
    const std::size_t limit = std::size_t(common::imageAllocationLimitMegabytes) * 1024 * 1024;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (input.size() + std::size_t(got) > limit) return false;
        input.insert(input.end(), chunk, chunk + got);
    }
}

bool writeAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

void putBigEndian(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(value >> (24 - 8 * i));
}

int run() {
    std::vector<std::uint8_t> input;
    if (!readInput(input)) return undecodable;
    const common::HeifDecoded picture = common::decodeHeif(input.data(), input.size());
    switch (picture.outcome) {
        case common::HeifDecoded::Outcome::tooLarge: return tooLarge;
        case common::HeifDecoded::Outcome::undecodable: return undecodable;
        case common::HeifDecoded::Outcome::decoded: break;
    }
    std::uint8_t header[12] = {'O', 'R', 'V', 'P'};
    putBigEndian(header + 4, std::uint32_t(picture.width));
    putBigEndian(header + 8, std::uint32_t(picture.height));
    if (!writeAll(header, sizeof header)) return undecodable;
    const std::size_t row = std::size_t(picture.width) * 4;
    for (int y = 0; y < picture.height; ++y) {
        if (!writeAll(picture.pixels + std::size_t(y) * std::size_t(picture.stride), row)) return undecodable;
    }
    return decoded;
}

}  // namespace

int main() {
    if (!limitSelf()) return undecodable;
    try {
        return run();
    } catch (const std::bad_alloc&) {
        // The picture needs more memory than any picture within the limit does.
        return tooLarge;
    }
}
