#pragma once

#include "core/cypher.h"
#include "core/text/byte_block.h"
#include "core/text/text_buffer.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ordelo::core {

// The length the transform reports for a snapshot's text: its characters with every line break
// counted as the CR LF pair it becomes.  An astral character counts one, as the text engine
// counts it, not the two UTF-16 units the old editor text held.
std::uint64_t cypherTextLength(const TextSnapshot &snapshot);

namespace detail {

// A bit per byte of a stretch of at most 64 bytes.
struct ByteMasks {
    std::uint64_t letters = 0;
    std::uint64_t continuations = 0; // 10xxxxxx, the tail of a UTF-8 sequence
};

inline ByteMasks byteMasks(const char *in, std::size_t size)
{
    ByteMasks masks;
#if defined(__SSE2__)
    alignas(16) char padded[64];
    if (size < 64) {
        // A zero byte is neither, and the caller looks at size bits only.
        std::memset(padded, 0, sizeof padded);
        std::memcpy(padded, in, size);
        in = padded;
    }
    for (std::size_t part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + part * 16));
        const __m128i folded =
            _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(folded, _mm_set1_epi8(25)), folded);
        const __m128i tail =
            _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xC0))), _mm_set1_epi8(char(0x80)));
        const std::size_t shift = part * 16;
        const auto bits = [](__m128i m) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
        };
        masks.letters |= bits(letter) << shift;
        masks.continuations |= bits(tail) << shift;
    }
#else
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(in[i]);
        const std::uint64_t bit = std::uint64_t{1} << i;
        masks.letters |= kCharClass[byte] != NonLetter ? bit : 0;
        masks.continuations |= (byte & 0xC0u) == 0x80u ? bit : 0;
    }
#endif
    return masks;
}

// Bytes a quiet stretch of the run takes at once: between two checkpoints that do something
// lie about a thousand stops, a few KiB of prose.
inline constexpr std::size_t kWindow = 256;

// The stops (non-letters that start a character) and the characters of a window.
struct WindowCount {
    std::size_t stops = 0;
    std::size_t characters = 0;
};

// Counts a window of kWindow bytes with byte-wide sums, which costs a third of building the
// bit masks of byteMasks; the run only needs the masks where the checkpoint does something.
template <bool Utf8> inline WindowCount countWindow(const char *in)
{
    std::size_t letters = 0;
    std::size_t tails = 0;
#if defined(__SSE2__)
    static_assert(kWindow % 16 == 0 && kWindow / 16 < 256, "byte lanes would overflow");
    __m128i letterLanes = _mm_setzero_si128();
    __m128i tailLanes = _mm_setzero_si128();
    for (std::size_t at = 0; at < kWindow; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at));
        const __m128i folded =
            _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        // A comparison gives -1 in every lane it holds for, so subtracting it counts up.
        letterLanes = _mm_sub_epi8(letterLanes,
                                   _mm_cmpeq_epi8(_mm_min_epu8(folded, _mm_set1_epi8(25)), folded));
        if constexpr (Utf8) {
            tailLanes =
                _mm_sub_epi8(tailLanes, _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xC0))),
                                                       _mm_set1_epi8(char(0x80))));
        }
    }
    const auto total = [](__m128i lanes) {
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
               static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    };
    letters = total(letterLanes);
    tails = Utf8 ? total(tailLanes) : 0;
#else
    for (std::size_t i = 0; i < kWindow; ++i) {
        const auto byte = static_cast<unsigned char>(in[i]);
        letters += kCharClass[byte] != NonLetter ? 1 : 0;
        tails += Utf8 && (byte & 0xC0u) == 0x80u ? 1 : 0;
    }
#endif
    return {kWindow - letters - tails, kWindow - tails};
}

// The bits below count (count <= 64).
constexpr std::uint64_t lowBits(std::size_t count)
{
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// The bits set in x.  A build for the first x86-64 processors has no popcount instruction, and
// std::popcount there is a library call that took a few hundredths of the run; this is a dozen
// inline operations.
constexpr std::uint64_t countBits(std::uint64_t x)
{
#if defined(__x86_64__) && !defined(__POPCNT__)
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return (x * 0x0101010101010101u) >> 56;
#else
    return static_cast<std::uint64_t>(std::popcount(x));
#endif
}

// A checkpoint that can tell how many of its next calls it will answer false without doing
// anything (no events run, so no setting can change), and take that many at once: the pass
// then counts a stretch's stops instead of calling it at each of them.
template <class C>
concept QuietCheckpoint = CypherCheckpoint<C> && requires(C &c, std::size_t count)
{
    {
        c.quietCalls()
        } -> std::convertible_to<std::size_t>;
    c.skipCalls(count);
};

// One pass of the transform over a snapshot's bytes as they come, run after run.  When the text
// has a break that is not a CR LF pair, each run is first copied, a few KiB at a time, into a
// small buffer with every line break as CR LF, which is the text the run reads; those bytes
// go through the filter's vector transform.  Before a stretch of 64 is transformed, the
// checkpoint is called at each of its non-letters (at each character, in UTF-8), and the letter
// limit read again after each call, since a checkpoint is where events run and the user can
// change it; a new limit splits the stretch.  Where a quiet checkpoint would answer all the
// calls of a window of kWindow bytes without doing anything, they are only counted.  Utf8 counts
// the characters of UTF-8 sequences; an 8-bit text has one per byte.
template <bool Utf8, CypherSettings S, CypherCheckpoint C> class SnapshotPass final {
public:
    SnapshotPass(CypherPass pass, std::uint64_t length, bool widen, std::int32_t carried,
                 S &settings, C &checkpoint, const ByteBlock &block, std::size_t written)
        : m_settings(settings), m_checkpoint(checkpoint), m_block(block),
          m_out(block.data() + written), m_backed(written), m_length(length), m_pass(pass),
          m_limit(settings.letterLimit()), m_stream(m_limit), m_leadCount(carried),
          m_lead(carried != 0), m_widen(widen)
    {
    }

    // Transforms the next run of the snapshot's bytes; false once the checkpoint stopped it.
    bool feed(std::string_view run)
    {
        if (!m_widen) {
            feedWide(run.data(), run.size());
            return !m_stopped;
        }
        while (!run.empty() && !m_stopped) {
            const std::size_t take = run.size() < kChunk ? run.size() : kChunk;
            const char *const end = widenBreaks(run.substr(0, take), m_afterCr, m_wide.data());
            feedWide(m_wide.data(), static_cast<std::size_t>(end - m_wide.data()));
            run.remove_prefix(take);
        }
        return !m_stopped;
    }

    bool stopped() const { return m_stopped; }

    char *end() const { return m_out; }
    std::int32_t keptCount() const { return m_lead ? m_leadCount : m_stream.keptCount(); }

private:
    // Bytes of a run widened at a time; the buffer holds twice that, a break for every byte.
    static constexpr std::size_t kChunk = std::size_t{4} << 10;
    static constexpr std::size_t kBackStep = std::size_t{4} << 20;

    // Bytes that already read as the text, every break a CR LF pair.
    void feedWide(const char *in, std::size_t size)
    {
        if (m_lead) {
            const std::size_t letters = leadLetters(in, size);
            in += letters;
            size -= letters;
        }
        while (size > 0 && !m_stopped) {
            if constexpr (QuietCheckpoint<C>) {
                if (size >= kWindow && quietWindow(in)) {
                    in += kWindow;
                    size -= kWindow;
                    continue;
                }
            }
            const std::size_t take = size < 64 ? size : 64;
            const ByteMasks masks = byteMasks(in, take);
            const std::uint64_t taken = lowBits(take);
            const std::uint64_t tails = Utf8 ? masks.continuations & taken : 0;
            if (!transform(in, take, ~masks.letters & ~tails & taken, tails)) {
                m_stopped = true;
            }
            in += take;
            size -= take;
        }
        // The widening buffer is filled again by the next chunk.
        flush();
    }

    // Takes a window of kWindow bytes whose stops the checkpoint answers without doing anything:
    // their calls are counted in bulk and the bytes go to the transform.  False, with nothing
    // done, when one of them must be made.
    bool quietWindow(const char *in)
    {
        const std::size_t quiet = m_checkpoint.quietCalls();
        if (quiet == 0) {
            return false;
        }
        const WindowCount count = countWindow<Utf8>(in);
        if (count.stops > quiet) {
            return false;
        }
        m_checkpoint.skipCalls(count.stops);
        pend(in, kWindow);
        m_position += count.characters;
        return true;
    }

    // The letters the pass starts with continue the word the previous pass ended in, so they
    // take its count; the stream starts at zero, so they go one by one until a non-letter.
    std::size_t leadLetters(const char *in, std::size_t size)
    {
        std::size_t letters = 0;
        while (letters < size && classOf(in[letters]) != NonLetter) {
            ++letters;
        }
        if (letters < size) {
            m_lead = false;
        }
        FixedSettings fixed{m_limit, false, false};
        NoCheckpoint never;
        const std::string_view view(in, letters);
        switch (m_pass) {
        case CypherPass::SkipAll:
            m_out = cypherBlock<CypherPass::SkipAll>(view, 0, letters, m_out, m_leadCount, fixed,
                                                     never);
            break;
        case CypherPass::KeepFirst:
            m_out = cypherBlock<CypherPass::KeepFirst>(view, 0, letters, m_out, m_leadCount, fixed,
                                                       never);
            break;
        case CypherPass::Plain:
            m_out =
                cypherBlock<CypherPass::Plain>(view, 0, letters, m_out, m_leadCount, fixed, never);
            break;
        }
        m_position += letters;
        return letters;
    }

    // Calls the checkpoint at the stops of in[0, size) (non-letters that start a character),
    // then transforms the bytes, split where the limit changed.
    bool transform(const char *in, std::size_t size, std::uint64_t stops, std::uint64_t tails)
    {
        const std::uint64_t characters = size - (tails != 0 ? countBits(tails) : 0);
        if constexpr (QuietCheckpoint<C>) {
            const auto count = static_cast<std::size_t>(countBits(stops));
            if (count <= m_checkpoint.quietCalls()) {
                m_checkpoint.skipCalls(count);
                pend(in, size);
                m_position += characters;
                return true;
            }
        }
        std::size_t from = 0;
        while (stops != 0) {
            const auto at = static_cast<std::size_t>(std::countr_zero(stops));
            stops &= stops - 1;
            std::uint64_t position = m_position + at + 1;
            if (Utf8 && tails != 0) {
                position -= countBits(tails & lowBits(at));
            }
            if (m_checkpoint(position, m_length)) {
                return false;
            }
            const std::int32_t limit = m_settings.letterLimit();
            if (limit != m_limit) {
                pend(in + from, at + 1 - from);
                flush();
                from = at + 1;
                restart(limit);
            }
        }
        pend(in + from, size - from);
        m_position += characters;
        return true;
    }

    // Bytes whose checkpoints have been called wait here, so that the transform takes them a
    // few KiB at a time, while they are still in the cache, rather than 64 bytes per call.
    void pend(const char *in, std::size_t size)
    {
        if (m_pending + m_pendingSize != in) {
            flush();
            m_pending = in;
        }
        m_pendingSize += size;
        if (m_pendingSize >= 2 * kChunk) {
            flush();
        }
    }

    void flush()
    {
        if (m_pendingSize > 0) {
            backOutput(m_pendingSize);
            m_out += m_stream.feed(m_pass, m_pending, m_pendingSize, m_out);
        }
        m_pending = nullptr;
        m_pendingSize = 0;
    }

    // The result's fresh pages are asked for a few MiB ahead of the output, in one call each.
    void backOutput(std::size_t bytes)
    {
        const auto at = static_cast<std::size_t>(m_out - m_block.data());
        while (at + bytes > m_backed) {
            m_block.prefault(m_backed, kBackStep);
            m_backed += kBackStep;
        }
    }

    // After a non-letter the count is zero, so a fresh stream carries on exactly.
    void restart(std::int32_t limit)
    {
        m_limit = limit;
        m_stream = CypherStream(limit);
    }

    S &m_settings;
    C &m_checkpoint;
    const ByteBlock &m_block;
    char *m_out;
    std::size_t m_backed;
    const char *m_pending = nullptr;
    std::size_t m_pendingSize = 0;
    std::uint64_t m_length;
    std::uint64_t m_position = 0;
    CypherPass m_pass;
    std::int32_t m_limit;
    CypherStream m_stream;
    std::int32_t m_leadCount;
    bool m_lead;
    bool m_widen;
    bool m_afterCr = false;
    bool m_stopped = false;
    std::array<char, 2 * kChunk> m_wide{};
};

// The result's memory: room for one more pass over a text of textSize bytes after written
// bytes, grown (a copy) only when a setting changed during the run added a pass.
void makeRoomForPass(ByteBlock &block, std::size_t written, std::uint64_t textSize);

template <CypherSettings S, CypherCheckpoint C>
bool cypherSnapshotPass(CypherPass pass, const TextSnapshot &source, ByteBlock &block,
                        std::size_t &written, std::int32_t &keptCount, S &settings, C &checkpoint)
{
    makeRoomForPass(block, written, source.textSize());
    const auto runAs = [&](auto &&run) {
        source.forEachRun([&run](std::string_view bytes) { run.feed(bytes); });
        if (run.stopped()) {
            return false;
        }
        written = static_cast<std::size_t>(run.end() - block.data());
        keptCount = run.keptCount();
        return true;
    };
    const std::uint64_t length = cypherTextLength(source);
    // Every break a CR LF pair already: the bytes are read in place.
    const bool widen = source.textSize() != source.size();
    if (source.utf8()) {
        return runAs(SnapshotPass<true, S, C>(pass, length, widen, keptCount, settings, checkpoint,
                                              block, written));
    }
    return runAs(SnapshotPass<false, S, C>(pass, length, widen, keptCount, settings, checkpoint,
                                           block, written));
}

} // namespace detail

// The transform of cypherize over a snapshot's text as the editor reads it (every line break a
// CR LF pair), with the same passes, live settings and checkpoints, positions counted in
// characters; the result is a document of the source's kind, or nothing when the checkpoint
// stopped the run.  The bytes are transformed as they are: only ASCII letters are letters and
// every other character passes whole, so an 8-bit byte and the character the editor shows for
// it (code page 1252 for 0x80..0x9F) are both non-letters, and UTF-8 sequences stay intact.
// Throws std::bad_alloc when a pass the settings added during the run needs more memory than
// the system can give.
template <CypherSettings S, CypherCheckpoint C>
std::optional<TextBuffer> cypherizeSnapshot(const TextSnapshot &source, S &&settings,
                                            C &&checkpoint)
{
    ByteBlock block;
    std::size_t written = 0;
    std::int32_t keptCount = 0;
    using detail::cypherSnapshotPass;
    // Room for the passes the settings ask for now; a pass they add later regrows it.
    const std::size_t passes = cypherPasses(settings.skipAll(), settings.keepFirst()).count;
    block = ByteBlock::allocate(static_cast<std::size_t>(source.textSize()) * passes);
    if (settings.skipAll()) {
        if (!cypherSnapshotPass(CypherPass::SkipAll, source, block, written, keptCount, settings,
                                checkpoint)) {
            return std::nullopt;
        }
    }
    if (settings.keepFirst()) {
        if (!cypherSnapshotPass(CypherPass::KeepFirst, source, block, written, keptCount, settings,
                                checkpoint)) {
            return std::nullopt;
        }
    }
    if (!settings.skipAll() && !settings.keepFirst()) {
        if (!cypherSnapshotPass(CypherPass::Plain, source, block, written, keptCount, settings,
                                checkpoint)) {
            return std::nullopt;
        }
    }
    return TextBuffer::adopt(std::move(block), written, source.kind());
}

} // namespace ordelo::core
