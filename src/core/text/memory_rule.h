#pragma once

#include <cstdint>
#include <optional>

namespace ordelo::core {

// Left free beside any text: the program's own needs (a window, an edit's store, a save's
// buffers) and the system's, so that opening a file never pushes the machine into swapping.
inline constexpr std::uint64_t kMemoryReserve = std::uint64_t{64} << 20;

// The memory the program may still take: what the system says it can give without swapping.
std::uint64_t availableMemory();

// Whether the system can give bytes more memory without swapping and still leave the margin the
// rest of the program needs: asked before an edit, a copy or a Cypher run that takes memory
// in proportion to the text, so that the program is refused rather than killed.
bool memoryHolds(std::uint64_t bytes);

// For tests: when set, the memory figure reads go by instead of the system's.
std::optional<std::uint64_t> &availableMemoryOverride();

} // namespace ordelo::core
