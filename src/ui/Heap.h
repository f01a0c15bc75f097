#pragma once

namespace ordelo {

// Freed blocks of any size stay in the program's heap instead of going back to the system at
// once: laying a long paragraph out again after each typed letter then reuses pages already
// in memory rather than mapping and faulting in hundreds of megabytes every time. Called once,
// before any window exists.
void keepFreedBlocksResident();

// Gives the heap's free pages back to the system; done after a document is filled and after
// one closes, the moments when a large amount has just been freed.
void releaseFreeMemory();

} // namespace ordelo
