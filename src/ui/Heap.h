#pragma once

#include <cstddef>

namespace ordelo {

// Freed blocks of any size stay in the program's heap instead of going back to the system at
// once: laying a long paragraph out again after each typed letter then reuses pages already
// in memory rather than mapping and faulting in hundreds of megabytes every time. Called once,
// before any window exists.
void keepFreedBlocksResident();

// Gives the heap's free pages back to the system; done after a document is filled and after
// one closes, the moments when a large amount has just been freed.
void releaseFreeMemory();

// The same once a text of this many characters was let go; after a smaller one what it freed
// is left for the next allocations, since giving pages back walks the whole heap.
void releaseFreeMemoryAfter(std::size_t characters);

} // namespace ordelo
