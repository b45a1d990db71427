#pragma once

// Plain C++ with no Qt: what the app's helper programs (OrvantaImageDecoder, OrvantaHtmlReader)
// do before and after their work. Each reads outside data the app must not read itself, under
// limits the kernel enforces, so no input can abort the app, exhaust its memory or hold a thread
// of it for ever.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace common::helper {

// Limits this process before it reads a byte of input: its address space to what is mapped now
// (the program and its libraries) plus `addressSpaceBudgetBytes`, its processor time to
// `processorSeconds` (SIGXCPU then, SIGKILL a second later), and no core file. One allocator
// arena, as each further one reserves 64 MB of address space. False when a limit could not be set.
[[nodiscard]] bool limitSelf(std::uint64_t addressSpaceBudgetBytes, unsigned processorSeconds);

// Standard input to its end; false when it cannot be read or holds more than `limit` bytes.
[[nodiscard]] bool readInput(std::vector<std::uint8_t>& input, std::size_t limit);

// All of it to standard output.
[[nodiscard]] bool writeAll(const std::uint8_t* data, std::size_t size);

}  // namespace common::helper
