#pragma once

#include <cstddef>

namespace ordelo::core {

// A block of memory for a document's bytes.  A large one is a mapping of its own, so that closing
// a big document gives its memory back to the system at once.
class ByteBlock final {
public:
    ByteBlock() = default;
    // Room for size bytes, not cleared.
    static ByteBlock allocate(std::size_t size);

    ByteBlock(ByteBlock &&other) noexcept;
    ByteBlock &operator=(ByteBlock &&other) noexcept;
    ByteBlock(const ByteBlock &) = delete;
    ByteBlock &operator=(const ByteBlock &) = delete;
    ~ByteBlock();

    char *data() const { return m_data; }
    std::size_t size() const { return m_size; }

    // Has the system back bytes [offset, offset + length) with memory now, in one call instead
    // of a page fault per page, for bytes about to be written in order; only advice.
    void prefault(std::size_t offset, std::size_t length) const;

    // Makes the block size bytes long, its first keep bytes (keep <= both sizes) still in it;
    // the rest is not cleared.  A mapping grows or shrinks where the system can put it, moving
    // its page tables and never its bytes, and gives the pages past its new end back at once,
    // so a block can grow with what is read and never hold two copies of it.  A block on the
    // heap is copied, which costs at most the few MiB a heap block holds.
    void resize(std::size_t size, std::size_t keep);

private:
    void release();

    char *m_data = nullptr;
    std::size_t m_size = 0;
    bool m_mapped = false;
};

} // namespace ordelo::core
