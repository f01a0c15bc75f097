#include "core/text/cypher_snapshot.h"

#include "core/text/memory_rule.h"

#include <new>

namespace ordelo::core {

std::uint64_t cypherTextLength(const TextSnapshot &snapshot)
{
    // The text's bytes, less the bytes of the characters that take more than one.
    return snapshot.textSize() - (snapshot.size() - snapshot.charCount());
}

namespace detail {

void makeRoomForPass(ByteBlock &block, std::size_t written, std::uint64_t textSize)
{
    const std::size_t needed = written + static_cast<std::size_t>(textSize);
    if (block.size() >= needed) {
        return;
    }
    // The copy holds both blocks for a moment.
    if (!memoryHolds(needed)) {
        throw std::bad_alloc();
    }
    ByteBlock larger = ByteBlock::allocate(needed);
    if (written > 0) {
        std::memcpy(larger.data(), block.data(), written);
    }
    block = std::move(larger);
}

} // namespace detail

} // namespace ordelo::core
