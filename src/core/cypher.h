#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace ordelo::core {

// Character classes of the abbreviation: only the 52 ASCII letters are letters.
enum CharClass : std::uint8_t { NonLetter = 0, Consonant = 1, Vowel = 2 };

// One entry per 8-bit code; codes above 255 are always non-letters.
extern const std::array<std::uint8_t, 256> kCharClass;

template <class Char> inline CharClass classOf(Char c)
{
    const auto code = static_cast<std::make_unsigned_t<Char>>(c);
    if constexpr (sizeof(Char) == 1) {
        return static_cast<CharClass>(kCharClass[code]);
    } else {
        return code < 256 ? static_cast<CharClass>(kCharClass[code]) : NonLetter;
    }
}

// The settings as the transform reads them, at each use, so they may change during a run.
//   std::int32_t letterLimit(); bool skipAll(); bool keepFirst();
template <class S>
concept CypherSettings = requires(S &s)
{
    {
        s.letterLimit()
        } -> std::convertible_to<std::int32_t>;
    {
        s.skipAll()
        } -> std::convertible_to<bool>;
    {
        s.keepFirst()
        } -> std::convertible_to<bool>;
};

// A fixed set of settings, for callers that do not change them while the transform runs.
struct FixedSettings {
    std::int32_t limit = 2;
    bool skip = false;
    bool keep = false;
    std::int32_t letterLimit() const { return limit; }
    bool skipAll() const { return skip; }
    bool keepFirst() const { return keep; }
};

// Called at every non-letter with its 1-based position and the text's length; true stops.
template <class C>
concept CypherCheckpoint = requires(C &c, std::size_t position, std::size_t length)
{
    {
        c(position, length)
        } -> std::convertible_to<bool>;
};

// A checkpoint that never stops the transform.
struct NoCheckpoint {
    bool operator()(std::size_t, std::size_t) const { return false; }
};

// The three passes of the transform; options that stay fixed make one, or Skip All then Keep First.
enum class CypherPass { Plain, SkipAll, KeepFirst };

namespace detail {

using Pass = CypherPass;

// For each class, a cap on the letter limit in this pass: Skip All keeps no vowel and Keep
// First a vowel only as a word's first kept letter.  Counts are never negative, so
// "count < min(limit, cap)" is the pass's whole rule, and the minimum needs no branch.
template <Pass P>
inline constexpr std::array<std::int32_t, 3> kClassCaps = {INT32_MAX, INT32_MAX, INT32_MAX};
template <>
inline constexpr std::array<std::int32_t, 3> kClassCaps<Pass::SkipAll> = {INT32_MAX, INT32_MAX,
                                                                          INT32_MIN};
template <>
inline constexpr std::array<std::int32_t, 3> kClassCaps<Pass::KeepFirst> = {INT32_MAX, INT32_MAX,
                                                                            1};

// Source characters per block: the result grows a block at a time, so it never zero-fills
// (and pages in) much more memory than the output needs.
inline constexpr std::size_t kCypherBlock = std::size_t{64} * 1024;

// One pass over source[begin, end), written from out on; nullptr when the checkpoint
// asked to stop, else the end of what was written.
template <Pass P, class Char, CypherSettings S, CypherCheckpoint C>
Char *cypherBlock(std::basic_string_view<Char> source, std::size_t begin, std::size_t end,
                  Char *out, std::int32_t &keptCount, S &settings, C &checkpoint)
{
    const std::size_t length = source.size();
    std::int32_t kept = keptCount;
    for (std::size_t i = begin; i < end; ++i) {
        const Char c = source[i];
        const CharClass cls = classOf(c);
        const bool letter = cls != NonLetter;
        // The limit is asked at every character, not only at letters, so that the loop has
        // no unpredictable branch; the answer only counts for letters.
        const bool keep = kept < std::min(settings.letterLimit(), kClassCaps<P>[cls]);
        // Every character is stored; the output only advances over those that are kept.
        *out = c;
        out += !letter | keep;
        // A non-letter clears the count: the mask is all ones after a letter, zero otherwise.
        kept = (kept + keep) & -std::int32_t{letter};
        if (!letter && checkpoint(i + 1, length)) {
            return nullptr;
        }
    }
    keptCount = kept;
    return out;
}

// One pass over the source, appended to result; false when the checkpoint asked to stop.
template <Pass P, class Char, CypherSettings S, CypherCheckpoint C>
bool cypherPass(std::basic_string_view<Char> source, std::basic_string<Char> &result,
                std::int32_t &keptCount, S &settings, C &checkpoint)
{
    std::size_t written = result.size();
    for (std::size_t begin = 0; begin < source.size(); begin += kCypherBlock) {
        const std::size_t end = std::min(source.size(), begin + kCypherBlock);
        result.resize(written + (end - begin));
        Char *const out = result.data() + written;
        Char *const last = cypherBlock<P>(source, begin, end, out, keptCount, settings, checkpoint);
        if (last == nullptr) {
            return false;
        }
        written += static_cast<std::size_t>(last - out);
    }
    result.resize(written);
    return true;
}

// Room for the passes the settings ask for now; a pass added later just regrows the result.
template <class Char, CypherSettings S>
void reserveResult(std::basic_string_view<Char> source, std::basic_string<Char> &result,
                   S &settings)
{
    const std::size_t passes = settings.skipAll() && settings.keepFirst() ? 2 : 1;
    result.reserve(source.size() * passes);
}

} // namespace detail

// Abbreviates source: every word keeps its first letters, optionally without vowels, and
// every non-letter is copied.  Returns nothing when the checkpoint stopped it.
template <class Char, CypherSettings S, CypherCheckpoint C>
std::optional<std::basic_string<Char>> cypherize(std::basic_string_view<Char> source, S &&settings,
                                                 C &&checkpoint)
{
    std::basic_string<Char> result;
    detail::reserveResult(source, result, settings);
    std::int32_t keptCount = 0;
    using detail::Pass;
    if (settings.skipAll()) {
        if (!detail::cypherPass<Pass::SkipAll>(source, result, keptCount, settings, checkpoint)) {
            return std::nullopt;
        }
    }
    if (settings.keepFirst()) {
        if (!detail::cypherPass<Pass::KeepFirst>(source, result, keptCount, settings, checkpoint)) {
            return std::nullopt;
        }
    }
    if (!settings.skipAll() && !settings.keepFirst()) {
        if (!detail::cypherPass<Pass::Plain>(source, result, keptCount, settings, checkpoint)) {
            return std::nullopt;
        }
    }
    return result;
}

// The passes fixed options make, in the order they run.
struct CypherPasses {
    std::array<CypherPass, 2> pass{};
    std::size_t count = 0;
};
CypherPasses cypherPasses(bool skipAll, bool keepFirst);

// The transform of 8-bit text fed piece by piece, for texts too large to hold: the settings
// stay fixed, and the count of kept letters carries over from one piece to the next and from
// the end of the first pass into the second, so any cut gives the same result as one call.
class CypherStream final {
public:
    explicit CypherStream(std::int32_t letterLimit) : m_limit(letterLimit) {}

    // Abbreviates in[0, size) as the next stretch of the pass into out, which has room for
    // size bytes and may be in itself; returns the number of bytes written.
    std::size_t feed(CypherPass pass, const char *in, std::size_t size, char *out);

    std::int32_t keptCount() const { return m_keptCount; }

private:
    std::int32_t m_limit;
    std::int32_t m_keptCount = 0;
};

} // namespace ordelo::core
