#include "core/text/byte_block.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace ordelo::core {

namespace {

// Below this the ordinary heap is as good; above, a mapping of its own goes back to the system
// whole when the block is freed.
constexpr std::size_t kMappedFrom = std::size_t{8} << 20;

std::size_t pageSize()
{
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t wholePages(std::size_t size)
{
    const std::size_t page = pageSize();
    return (size + page - 1) / page * page;
}

} // namespace

ByteBlock ByteBlock::allocate(std::size_t size)
{
    ByteBlock block;
    block.m_size = size;
    if (size < kMappedFrom) {
        block.m_data = new char[size == 0 ? 1 : size];
        return block;
    }
    void *memory =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // No huge-page advice: where the system gives huge pages only when asked, asking also makes
    // each fault wait for the kernel to compact memory, which cost up to twice the ordinary
    // pages' time for text that is written once and read in order.
    block.m_data = static_cast<char *>(memory);
    block.m_mapped = true;
    return block;
}

void ByteBlock::prefault(std::size_t offset, std::size_t length) const
{
#if defined(MADV_POPULATE_WRITE)
    if (!m_mapped || offset >= m_size) {
        return;
    }
    const std::size_t page = pageSize();
    const std::size_t from = offset / page * page;
    const std::size_t to = std::min(m_size, offset + length);
    // A system without the advice says EINVAL, and the pages then come at first touch.
    ::madvise(m_data + from, to - from, MADV_POPULATE_WRITE);
#else
    (void)offset;
    (void)length;
#endif
}

void ByteBlock::resize(std::size_t size, std::size_t keep)
{
    if (size == m_size) {
        return;
    }
    // A mapping cannot be empty; an empty block goes to the heap like any small one.
    if (m_mapped && size > 0) {
        void *moved = ::mremap(m_data, wholePages(m_size), wholePages(size), MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) {
            throw std::bad_alloc();
        }
        m_data = static_cast<char *>(moved);
        m_size = size;
        return;
    }
    ByteBlock other = allocate(size);
    if (keep > 0) {
        std::memcpy(other.m_data, m_data, keep);
    }
    *this = std::move(other);
}

ByteBlock::ByteBlock(ByteBlock &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, false))
{
}

ByteBlock &ByteBlock::operator=(ByteBlock &&other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

ByteBlock::~ByteBlock()
{
    release();
}

void ByteBlock::release()
{
    if (m_mapped) {
        ::munmap(m_data, m_size);
    } else {
        delete[] m_data;
    }
    m_data = nullptr;
}

} // namespace ordelo::core
