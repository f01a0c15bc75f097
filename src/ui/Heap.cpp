#include "ui/Heap.h"

#include <climits>
#include <malloc.h>

namespace ordelo {

void keepFreedBlocksResident()
{
    // Blocks from 32 MiB up would otherwise always get a mapping of their own, and the
    // threshold cannot be raised past that; with no mappings every block comes from the heap.
    mallopt(M_MMAP_MAX, 0);
    // The heap's top is then kept whatever its size, until releaseFreeMemory.
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

void releaseFreeMemory()
{
    malloc_trim(0);
}

void releaseFreeMemoryAfter(std::size_t characters)
{
    // Below this a window's text and layout free a few megabytes at most, less than the walk
    // is worth.
    constexpr std::size_t kWorthReleasing = std::size_t{1} << 18;
    if (characters >= kWorthReleasing) {
        releaseFreeMemory();
    }
}

} // namespace ordelo
