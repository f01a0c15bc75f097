#pragma once

#include <array>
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

namespace detail {

enum class Pass { Plain, SkipAll, KeepFirst };

// One pass over the source; false when the checkpoint asked to stop.
template <Pass P, class Char, CypherSettings S, CypherCheckpoint C>
bool cypherPass(std::basic_string_view<Char> source, std::basic_string<Char> &result,
                std::int32_t &keptCount, S &settings, C &checkpoint)
{
    const std::size_t length = source.size();
    for (std::size_t i = 0; i < length; ++i) {
        const Char c = source[i];
        const CharClass cls = classOf(c);
        if (cls == NonLetter) {
            result.push_back(c);
            keptCount = 0;
            if (checkpoint(i + 1, length)) {
                return false;
            }
            continue;
        }
        bool keep = false;
        if constexpr (P == Pass::Plain) {
            keep = true;
        } else if constexpr (P == Pass::SkipAll) {
            keep = cls == Consonant;
        } else {
            keep = cls == Consonant || keptCount == 0;
        }
        if (keep && keptCount < settings.letterLimit()) {
            result.push_back(c);
            ++keptCount;
        }
    }
    return true;
}

} // namespace detail

// Abbreviates source: every word keeps its first letters, optionally without vowels, and
// every non-letter is copied.  Returns nothing when the checkpoint stopped it.
template <class Char, CypherSettings S, CypherCheckpoint C>
std::optional<std::basic_string<Char>> cypherize(std::basic_string_view<Char> source, S &&settings,
                                                 C &&checkpoint)
{
    std::basic_string<Char> result;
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

} // namespace ordelo::core
