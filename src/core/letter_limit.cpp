/*
 * Parses a 32-bit number from UTF-16 or 8-bit text. Leading spaces are skipped; a '$' introduces
 * up to eight hexadecimal digits, and anything else is decimal with an optional sign.
 * letterLimitFromText falls back to kDefaultLetterLimit whenever parsing fails.
 */
#include "core/letter_limit.h"

namespace ordelo::core {

namespace {

constexpr std::int32_t kDefaultLetterLimit = 2;
constexpr std::int64_t kMaxDecimal = 2147483647;
constexpr std::uint64_t kMaxHex = 0xFFFFFFFFu;

// The value of a hexadecimal digit, or -1; works on any code unit type.
template <class Char> int hexDigit(Char c)
{
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a') + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A') + 10;
    }
    return -1;
}

template <class Char> std::optional<std::int32_t> parseHex(std::basic_string_view<Char> digits)
{
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const Char c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        // Checked after every digit, so leading zeros cost nothing and nothing can overflow.
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > kMaxHex) {
            return std::nullopt;
        }
    }
    // Hexadecimal values up to FFFFFFFF wrap into int32: $FFFFFFFF gives -1 and $80000000 gives
    // the lowest int32.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

template <class Char> std::optional<std::int32_t> parseDecimal(std::basic_string_view<Char> text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const Char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::int64_t>(c - '0');
        // The magnitude is capped before the sign is applied, so "-2147483648" is refused while
        // "+7" gives 7.
        if (value > kMaxDecimal) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

template <class Char> std::optional<std::int32_t> parse(std::basic_string_view<Char> text)
{
    // Skips only leading spaces; trailing spaces, tabs, empty text and text of spaces alone all
    // fail.
    const std::size_t start = text.find_first_not_of(Char(' '));
    if (start == std::basic_string_view<Char>::npos) {
        return std::nullopt;
    }
    text.remove_prefix(start);
    // A '$' with no digits after it fails in parseHex.
    if (text.front() == '$') {
        return parseHex(text.substr(1));
    }
    return parseDecimal(text);
}

} // namespace

std::optional<std::int32_t> parseLetterLimit(std::u16string_view text)
{
    return parse(text);
}

std::optional<std::int32_t> parseLetterLimit(std::string_view text)
{
    return parse(text);
}

std::int32_t letterLimitFromText(std::u16string_view text)
{
    return parseLetterLimit(text).value_or(kDefaultLetterLimit);
}

std::int32_t letterLimitFromText(std::string_view text)
{
    return parseLetterLimit(text).value_or(kDefaultLetterLimit);
}

} // namespace ordelo::core
