#include "core/cypher.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ordelo::core {

namespace {

constexpr bool isVowel(int code)
{
    return std::string_view("AEIOUaeiou").find(static_cast<char>(code)) != std::string_view::npos;
}

constexpr std::array<std::uint8_t, 256> makeCharClass()
{
    std::array<std::uint8_t, 256> table{};
    for (int code = 0; code < 256; ++code) {
        const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
        if (letter) {
            table[code] = isVowel(code) ? Vowel : Consonant;
        }
    }
    return table;
}

} // namespace

const std::array<std::uint8_t, 256> kCharClass = makeCharClass();

namespace {

// The transform one character at a time, for the tail of a piece and for limits too large
// for byte-wide counts.
template <CypherPass P>
std::size_t scalarFeed(std::int32_t limit, const char *in, std::size_t size, char *out,
                       std::int32_t &keptCount)
{
    FixedSettings settings{limit, false, false};
    NoCheckpoint checkpoint;
    const std::string_view source(in, size);
    char *const last =
        detail::cypherBlock<P>(source, 0, size, out, keptCount, settings, checkpoint);
    return static_cast<std::size_t>(last - out);
}

std::size_t scalarFeed(CypherPass pass, std::int32_t limit, const char *in, std::size_t size,
                       char *out, std::int32_t &keptCount)
{
    switch (pass) {
    case CypherPass::SkipAll:
        return scalarFeed<CypherPass::SkipAll>(limit, in, size, out, keptCount);
    case CypherPass::KeepFirst:
        return scalarFeed<CypherPass::KeepFirst>(limit, in, size, out, keptCount);
    case CypherPass::Plain:
        break;
    }
    return scalarFeed<CypherPass::Plain>(limit, in, size, out, keptCount);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORDELO_CYPHER_VECTOR

// Counts saturate at 255 in byte lanes, so the vector path serves limits up to 254.
constexpr std::int32_t kVectorLimit = 254;

// For every 8-bit keep mask: the byte shuffle that packs the kept bytes of eight to the front,
// and how many they are.
struct PackTable {
    std::array<std::array<std::uint8_t, 8>, 256> shuffle{};
    std::array<std::uint8_t, 256> count{};
};

constexpr PackTable makePackTable()
{
    PackTable table;
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint8_t n = 0;
        for (std::uint8_t bit = 0; bit < 8; ++bit) {
            if ((mask >> bit) & 1u) {
                table.shuffle[mask][n++] = bit;
            }
        }
        for (std::uint8_t rest = n; rest < 8; ++rest) {
            table.shuffle[mask][rest] = 0x80; // a zero byte, written past the end and overwritten
        }
        table.count[mask] = n;
    }
    return table;
}

constexpr PackTable kPack = makePackTable();

// Lane i of the result is lane i - K of v; the K lanes below take the top K lanes of fill.
template <int K> __attribute__((target("ssse3"))) inline __m128i shiftUp(__m128i v, __m128i fill)
{
    return _mm_or_si128(_mm_slli_si128(v, K), _mm_srli_si128(fill, 16 - K));
}

// Writes the bytes of block whose mask bit is set, in order, at out; returns the new end.
__attribute__((target("ssse3"))) inline char *packBlock(__m128i block, unsigned mask, char *out)
{
    const unsigned low = mask & 0xFFu;
    const unsigned high = mask >> 8;
    const __m128i lowShuffle =
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&kPack.shuffle[low]));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(block, lowShuffle));
    out += kPack.count[low];
    const __m128i highShuffle =
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&kPack.shuffle[high]));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out),
                     _mm_shuffle_epi8(_mm_srli_si128(block, 8), highShuffle));
    return out + kPack.count[high];
}

// Sixteen characters at a time.  A letter's count is the sum of the weights of the letters of
// its word up to itself (a segmented prefix sum in four shifted steps), plus the count carried
// in when the word began before the block; it is kept when it has weight and its count is
// within the limit.  The weight is 1 for every letter in the plain pass, for consonants in
// Skip All, and in Keep First for consonants and a vowel that begins its word.
template <CypherPass P>
__attribute__((target("ssse3"))) std::size_t
vectorFeed(std::uint8_t limit, const char *in, std::size_t blocks, char *out, std::uint8_t &carry)
{
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i limits = _mm_set1_epi8(static_cast<char>(limit));
    char *const start = out;
    std::uint8_t kept = carry;
    for (std::size_t b = 0; b < blocks; ++b) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + b * 16));
        // Folded to lower case and moved so that 'a'..'z' become 0..25.
        const __m128i folded =
            _mm_sub_epi8(_mm_or_si128(block, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(folded, _mm_set1_epi8(25)), folded);
        __m128i weighted = letter;
        // Keep First: a vowel in the first lane counts only when nothing is carried in; the
        // scan leaves it out, so that it does not wait for the previous block.
        __m128i firstVowel = zero;
        if constexpr (P != CypherPass::Plain) {
            const auto is = [&](char c) {
                return _mm_cmpeq_epi8(folded, _mm_set1_epi8(static_cast<char>(c - 'a')));
            };
            const __m128i vowel = _mm_or_si128(
                _mm_or_si128(_mm_or_si128(is('a'), is('e')), _mm_or_si128(is('i'), is('o'))),
                is('u'));
            weighted = _mm_andnot_si128(vowel, letter);
            if constexpr (P == CypherPass::KeepFirst) {
                // A vowel counts where nothing was kept before it, after a non-letter.
                const __m128i afterLetter = shiftUp<1>(letter, ones);
                weighted = _mm_or_si128(weighted, _mm_andnot_si128(afterLetter, vowel));
                firstVowel = _mm_and_si128(vowel, _mm_cvtsi32_si128(0xFF));
            }
        }
        __m128i count = _mm_and_si128(weighted, _mm_set1_epi8(1));
        __m128i open = letter; // lanes whose word reaches back to the block's start
        count = _mm_adds_epu8(count, _mm_and_si128(open, shiftUp<1>(count, zero)));
        open = _mm_and_si128(open, shiftUp<1>(open, ones));
        count = _mm_adds_epu8(count, _mm_and_si128(open, shiftUp<2>(count, zero)));
        open = _mm_and_si128(open, shiftUp<2>(open, ones));
        count = _mm_adds_epu8(count, _mm_and_si128(open, shiftUp<4>(count, zero)));
        open = _mm_and_si128(open, shiftUp<4>(open, ones));
        count = _mm_adds_epu8(count, _mm_and_si128(open, shiftUp<8>(count, zero)));
        open = _mm_and_si128(open, shiftUp<8>(open, ones));
        // The count carried in reaches the word that runs on from the previous block; only
        // this scalar step links one block to the next.
        const auto lastOwn = static_cast<unsigned>(_mm_extract_epi16(count, 7) >> 8);
        const auto lastOpen = static_cast<unsigned>(_mm_movemask_epi8(open)) >> 15;
        unsigned carriedIn = kept;
        if constexpr (P == CypherPass::KeepFirst) {
            const unsigned bonus =
                (kept == 0) & static_cast<unsigned>(_mm_movemask_epi8(firstVowel));
            carriedIn += bonus;
            weighted = _mm_or_si128(
                weighted, _mm_and_si128(firstVowel, _mm_set1_epi8(static_cast<char>(-bonus))));
        }
        count =
            _mm_adds_epu8(count, _mm_and_si128(open, _mm_set1_epi8(static_cast<char>(carriedIn))));

        const __m128i within = _mm_cmpeq_epi8(_mm_min_epu8(count, limits), count);
        const __m128i keep =
            _mm_or_si128(_mm_andnot_si128(letter, ones), _mm_and_si128(weighted, within));
        out = packBlock(block, static_cast<unsigned>(_mm_movemask_epi8(keep)), out);
        kept = static_cast<std::uint8_t>(
            std::min<unsigned>(lastOwn + (lastOpen & 1u) * carriedIn, limit));
    }
    carry = kept;
    return static_cast<std::size_t>(out - start);
}

std::size_t vectorFeed(CypherPass pass, std::uint8_t limit, const char *in, std::size_t blocks,
                       char *out, std::uint8_t &carry)
{
    switch (pass) {
    case CypherPass::SkipAll:
        return vectorFeed<CypherPass::SkipAll>(limit, in, blocks, out, carry);
    case CypherPass::KeepFirst:
        return vectorFeed<CypherPass::KeepFirst>(limit, in, blocks, out, carry);
    case CypherPass::Plain:
        break;
    }
    return vectorFeed<CypherPass::Plain>(limit, in, blocks, out, carry);
}

bool vectorAvailable()
{
    static const bool available = __builtin_cpu_supports("ssse3") != 0;
    return available;
}
#endif

} // namespace

CypherPasses cypherPasses(bool skipAll, bool keepFirst)
{
    CypherPasses passes;
    if (skipAll) {
        passes.pass[passes.count++] = CypherPass::SkipAll;
    }
    if (keepFirst) {
        passes.pass[passes.count++] = CypherPass::KeepFirst;
    }
    if (passes.count == 0) {
        passes.pass[passes.count++] = CypherPass::Plain;
    }
    return passes;
}

std::size_t CypherStream::feed(CypherPass pass, const char *in, std::size_t size, char *out)
{
    std::size_t written = 0;
#ifdef ORDELO_CYPHER_VECTOR
    const std::size_t blocks = size / 16;
    if (blocks > 0 && m_limit <= kVectorLimit && vectorAvailable()) {
        // A limit of 0 or less keeps no letter, and the count then stays 0.
        const auto limit = static_cast<std::uint8_t>(std::max(m_limit, 0));
        auto carry = static_cast<std::uint8_t>(m_keptCount);
        written = vectorFeed(pass, limit, in, blocks, out, carry);
        m_keptCount = carry;
        in += blocks * 16;
        size -= blocks * 16;
    }
#endif
    return written + scalarFeed(pass, m_limit, in, size, out + written, m_keptCount);
}

} // namespace ordelo::core
