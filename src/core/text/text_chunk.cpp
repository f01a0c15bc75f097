/*
 * Keeps a running tally of line-break bytes and UTF-8 character starts at each 4096-byte block
 * edge of a chunk, and answers count and position queries from those marks. The constructor and
 * append call markBlocks, which extends the marks over blocks that have become full; it uses scan,
 * which runs an SSE2 vector pass and then a byte-by-byte tail. tallyBefore adds a scan of the
 * partial block to the nearest mark. findBreakEnd and findChar turn a count into a target running
 * total, use lastMarkBelow to bisect the marks for a starting point, and then walk bytes until the
 * total reaches the target.
 */
#include "core/text/text_chunk.h"

#include "core/text_format.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ordelo::core {

namespace {

constexpr unsigned char kCr = '\r';
constexpr unsigned char kLf = '\n';

// Line break ends counted the way the marks can: every CR and every LF not paired with a CR.
std::uint64_t breakKey(const ByteTally &tally)
{
    // A CR adds one and a paired LF cancels against pairs, so a CR LF pair counts once and the
    // total rises at the CR; for example, CR LF LF gives 1 + 2 - 1 = 2.
    return tally.cr + tally.lf - tally.pairs;
}

std::uint64_t charKey(const ByteTally &tally)
{
    // In UTF-8 chars skips continuation bytes, so it rises at each character's first byte, which
    // findChar relies on.
    return tally.chars;
}

#if defined(__SSE2__)

// Adds the byte lanes of a counter (each at most 255) into a total.
std::uint64_t laneSum(__m128i counter)
{
    // Summing against zero totals each 8-byte half into its own 64-bit lane; the two low 32-bit
    // parts are then added.
    const __m128i sums = _mm_sad_epu8(counter, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

// Counts 16 bytes at a time, up to 255 vectors per round so that no byte counter overflows;
// returns where it stopped and leaves the scalar tail to the caller.
std::size_t scanVectors(const unsigned char *p, std::size_t begin, std::size_t end, bool utf8,
                        ByteTally &tally, std::uint64_t &continuations)
{
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
    // -64 is 0xC0 as a signed byte, so a signed v < -64 holds exactly for 0x80..0xBF.
    const __m128i firstContinuation = _mm_set1_epi8(-64);
    __m128i previousCr = _mm_setzero_si128();
    // Seeds lane 15 with the CR test of the byte before begin, so an LF at begin still counts as a
    // pair, as in scan's byte loop.
    if (begin > 0 && p[begin - 1] == kCr) {
        previousCr = _mm_slli_si128(_mm_set1_epi8(-1), 15);
    }
    std::size_t i = begin;
    while (i + 16 <= end) {
        __m128i lfs = _mm_setzero_si128();
        __m128i crs = _mm_setzero_si128();
        __m128i pairs = _mm_setzero_si128();
        __m128i conts = _mm_setzero_si128();
        __m128i highs = _mm_setzero_si128();
        for (int round = 0; round < 255 && i + 16 <= end; ++round, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const __m128i isLf = _mm_cmpeq_epi8(v, lf);
            const __m128i isCr = _mm_cmpeq_epi8(v, cr);
            // Moves each CR flag up one lane, so every lane sees whether its previous byte was CR;
            // lane 0 takes lane 15 of the prior vector.
            const __m128i afterCr =
                _mm_or_si128(_mm_slli_si128(isCr, 1), _mm_srli_si128(previousCr, 15));
            previousCr = isCr;
            // A compare yields -1 in matching lanes, so subtracting the mask adds one per match.
            lfs = _mm_sub_epi8(lfs, isLf);
            crs = _mm_sub_epi8(crs, isCr);
            pairs = _mm_sub_epi8(pairs, _mm_and_si128(isLf, afterCr));
            highs = _mm_sub_epi8(highs, _mm_cmplt_epi8(v, _mm_setzero_si128()));
            if (utf8) {
                conts = _mm_sub_epi8(conts, _mm_cmplt_epi8(v, firstContinuation));
            }
        }
        tally.lf += laneSum(lfs);
        tally.cr += laneSum(crs);
        tally.pairs += laneSum(pairs);
        tally.high += laneSum(highs);
        continuations += laneSum(conts);
    }
    return i;
}

#else

// Without SSE2 this counts nothing and leaves the whole range to scan's byte loop.
std::size_t scanVectors(const unsigned char *, std::size_t begin, std::size_t, bool, ByteTally &,
                        std::uint64_t &)
{
    return begin;
}

#endif

} // namespace

ByteTally &ByteTally::operator+=(const ByteTally &other)
{
    chars += other.chars;
    cr += other.cr;
    lf += other.lf;
    pairs += other.pairs;
    high += other.high;
    return *this;
}

ByteTally &ByteTally::operator-=(const ByteTally &other)
{
    chars -= other.chars;
    cr -= other.cr;
    lf -= other.lf;
    pairs -= other.pairs;
    high -= other.high;
    return *this;
}

// There is one mark per block start up to size; mark 0 stays zero from make_unique.
TextChunk::TextChunk(ByteBlock bytes, std::size_t size, bool utf8)
    : m_bytes(std::move(bytes)), m_size(size), m_capacity(size), m_utf8(utf8),
      m_marks(std::make_unique<ByteTally[]>(size / kBlock + 1))
{
    markBlocks(0);
}

// Marks are sized for the whole capacity, so append never grows them.
TextChunk::TextChunk(std::size_t capacity, bool utf8)
    : m_bytes(ByteBlock::allocate(capacity)), m_capacity(capacity), m_utf8(utf8),
      m_marks(std::make_unique<ByteTally[]>(capacity / kBlock + 1))
{
}

void TextChunk::append(std::string_view bytes)
{
    assert(bytes.size() <= room());
    const std::size_t before = m_size;
    std::memcpy(m_bytes.data() + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
    // Only blocks filled by this append get marks; for example, going from 5000 to 9000 bytes adds
    // mark 2 from bytes 4096..8192.
    markBlocks(before);
}

void TextChunk::markBlocks(std::size_t from)
{
    // Marks depend only on the bytes before them, so a mark is final once its block is full.
    for (std::size_t block = from / kBlock + 1; block * kBlock <= m_size; ++block) {
        m_marks[block] = m_marks[block - 1];
        m_marks[block] += scan((block - 1) * kBlock, block * kBlock);
    }
}

ByteTally TextChunk::scan(std::size_t begin, std::size_t end) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(m_bytes.data());
    ByteTally tally;
    std::uint64_t continuations = 0;
    std::size_t i = scanVectors(p, begin, end, m_utf8, tally, continuations);
    // The pair test resumes from the byte before the tail, even when that byte lies before begin.
    bool afterCr = i > 0 && p[i - 1] == kCr;
    for (; i < end; ++i) {
        const unsigned char byte = p[i];
        tally.lf += byte == kLf ? 1 : 0;
        tally.pairs += byte == kLf && afterCr ? 1 : 0;
        tally.cr += byte == kCr ? 1 : 0;
        tally.high += byte >= 0x80 ? 1 : 0;
        continuations += m_utf8 && isUtf8Continuation(byte) ? 1 : 0;
        afterCr = byte == kCr;
    }
    // Non-UTF-8 chunks leave continuations at zero, so every byte counts as a character.
    tally.chars = (end - begin) - continuations;
    return tally;
}

ByteTally TextChunk::tallyBefore(std::size_t offset) const
{
    assert(offset <= m_size);
    const std::size_t block = offset / kBlock;
    // For example, offset 5000 takes mark 1 plus a scan of bytes 4096..5000.
    ByteTally tally = m_marks[block];
    tally += scan(block * kBlock, offset);
    return tally;
}

template <typename Key>
std::size_t TextChunk::lastMarkBelow(std::size_t begin, std::size_t end, std::uint64_t target,
                                     Key key) const
{
    // Marks strictly inside (begin, end]; the tallies only grow, so the search is a bisection.
    std::size_t low = begin / kBlock + 1;
    std::size_t high = end / kBlock + 1;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        // For example, with target 10 and keys 0, 4, 9, 12, low ends at 3 and the scan starts from
        // mark 2 with a total of 9.
        if (key(m_marks[middle]) < target) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // low is the first mark at or above target; the one before it is where the scan starts.
    const std::size_t mark = low - 1;
    return mark * kBlock > begin ? mark * kBlock : begin;
}

std::size_t TextChunk::findBreakEnd(std::size_t begin, std::size_t end, std::uint64_t count) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(m_bytes.data());
    // An LF at begin whose CR lies before the range ends a break of its own here.
    const std::uint64_t lonePair = begin > 0 && p[begin - 1] == kCr && p[begin] == kLf ? 1 : 0;
    const std::uint64_t atBegin = breakKey(tallyBefore(begin));
    // For example, count 1 with atBegin 5 and a lone pair gives target 5, which is met at begin
    // because the loop does not count that LF.
    const std::uint64_t target = count + atBegin - lonePair;
    const std::size_t from = lastMarkBelow(begin, end, target, breakKey);
    // A mark after begin already holds the total at its offset.
    std::uint64_t seen = from == begin ? atBegin : breakKey(m_marks[from / kBlock]);
    for (std::size_t j = from; j < end; ++j) {
        const unsigned char byte = p[j];
        if (byte == kCr || (byte == kLf && (j == 0 || p[j - 1] != kCr))) {
            ++seen;
        }
        if (seen >= target) {
            // A CR followed by an LF inside the range reports the LF, while a CR at end - 1 is
            // returned itself.
            return byte == kCr && j + 1 < end && p[j + 1] == kLf ? j + 1 : j;
        }
    }
    assert(false && "fewer line breaks in the range than asked for");
    return end;
}

std::size_t TextChunk::findChar(std::size_t begin, std::size_t end, std::uint64_t index) const
{
    if (!m_utf8) {
        // Outside UTF-8 each byte is one character.
        return begin + index;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(m_bytes.data());
    // For example, 3 characters before begin with index 0 give a target of 4, which is reached at
    // begin's lead byte.
    const std::uint64_t target = charKey(tallyBefore(begin)) + index + 1;
    const std::size_t from = lastMarkBelow(begin, end, target, charKey);
    std::uint64_t seen = charKey(tallyBefore(from));
    for (std::size_t j = from; j < end; ++j) {
        seen += isUtf8Continuation(p[j]) ? 0 : 1;
        if (seen >= target) {
            return j;
        }
    }
    assert(false && "fewer characters in the range than asked for");
    return end;
}

} // namespace ordelo::core
