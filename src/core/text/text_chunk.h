#pragma once

#include "core/text/byte_block.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace ordelo::core {

// What the line and character index adds up over a run of bytes.  A line break is a CR LF
// pair, a lone LF or a lone CR; pairs are counted at their LF, so a count over the bytes before
// some offset never depends on the bytes after it.
struct ByteTally {
    std::uint64_t chars =
        0; // every byte of an 8-bit text; every byte but continuation bytes of UTF-8
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
    std::uint64_t pairs = 0; // LF bytes that follow a CR
    std::uint64_t high = 0;  // bytes 128 to 255, which only a text beyond ASCII holds

    ByteTally &operator+=(const ByteTally &other);
    ByteTally &operator-=(const ByteTally &other);
};

// A block of a document's bytes in memory, either the bytes of a file as read (whole, from the
// start) or an append-only store that edits write their text into.  Bytes once written never
// change and never move, so pieces and snapshots can point into it from any thread while more
// is appended.  Every kBlock bytes it keeps the tally of everything before, computed once with
// a vector scan, so a count over any range costs two short scans and a subtraction.
class TextChunk final {
public:
    static constexpr std::size_t kBlock = 4096;

    // Takes the first size bytes of a block already in memory: the file's own pages are never
    // mapped, so nothing another program does to the file can reach them.
    TextChunk(ByteBlock bytes, std::size_t size, bool utf8);
    // An empty store with room for capacity bytes, appended to with append().
    TextChunk(std::size_t capacity, bool utf8);

    TextChunk(const TextChunk &) = delete;
    TextChunk &operator=(const TextChunk &) = delete;
    TextChunk(TextChunk &&) = delete;
    TextChunk &operator=(TextChunk &&) = delete;
    ~TextChunk() = default;

    const char *data() const { return m_bytes.data(); }
    std::size_t size() const { return m_size; }
    std::size_t room() const { return m_capacity - m_size; }
    bool utf8() const { return m_utf8; }

    // Copies bytes (at most room()) after the last written byte.
    void append(std::string_view bytes);

    // The tally of the bytes before offset (offset <= size()).
    ByteTally tallyBefore(std::size_t offset) const;

    // The offset of the count-th line break end (count >= 1) in [begin, end): an LF, or a CR not
    // followed by LF within the range.  A CR as the range's last byte is not looked at; the
    // caller knows there are at least count ends before it.
    std::size_t findBreakEnd(std::size_t begin, std::size_t end, std::uint64_t count) const;

    // The offset of character number index (from 0) counted from begin, which starts one, in a
    // range [begin, end) that holds it.
    std::size_t findChar(std::size_t begin, std::size_t end, std::uint64_t index) const;

private:
    ByteTally scan(std::size_t begin, std::size_t end) const;
    void markBlocks(std::size_t from);
    // The last block mark at or before the range [begin, end) whose value of key is below
    // target, as an offset; begin when no mark inside the range qualifies.
    template <typename Key>
    std::size_t lastMarkBelow(std::size_t begin, std::size_t end, std::uint64_t target,
                              Key key) const;

    ByteBlock m_bytes;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    bool m_utf8 = false;
    // m_marks[i] is the tally of the bytes before i * kBlock, for every block start written.
    std::unique_ptr<ByteTally[]> m_marks;
};

} // namespace ordelo::core
