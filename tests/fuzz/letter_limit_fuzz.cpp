// The letter limit typed as text, in both code unit widths, against the rule written out here:
// leading blanks, then a sign and decimal digits from -2147483647 to 2147483647, or '$' and
// hexadecimal digits of at most 32 significant bits read as two's complement; nothing after.
#include "core/letter_limit.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::u16string_view kHexDigits = u"0123456789abcdef";

// The digit's value in base (10 or 16), or -1.
int digitValue(char16_t c, int base)
{
    const char16_t lower = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    const std::size_t at = kHexDigits.find(lower);
    return at != std::u16string_view::npos && static_cast<int>(at) < base ? static_cast<int>(at)
                                                                          : -1;
}

// The digits' value, or nothing when one is not a digit or there are more significant ones than
// maxDigits; a run of leading zeros is free.
std::optional<std::uint64_t> digitsValue(std::u16string_view digits, int base,
                                         std::size_t maxDigits)
{
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    std::size_t significant = 0;
    for (const char16_t c : digits) {
        const int digit = digitValue(c, base);
        if (digit < 0) {
            return std::nullopt;
        }
        if (significant > 0 || digit != 0) {
            ++significant;
        }
        if (significant > maxDigits) {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::optional<std::int32_t> modelLimit(std::u16string_view text)
{
    while (!text.empty() && text.front() == u' ') {
        text.remove_prefix(1);
    }
    if (text.starts_with(u'$')) {
        const auto value = digitsValue(text.substr(1), 16, 8);
        if (!value) {
            return std::nullopt;
        }
        const auto bits = static_cast<std::uint32_t>(*value);
        return bits <= 0x7FFFFFFFu ? static_cast<std::int32_t>(bits)
                                   : static_cast<std::int32_t>(std::int64_t{bits} - 0x100000000);
    }
    const bool negative = text.starts_with(u'-');
    if (negative || text.starts_with(u'+')) {
        text.remove_prefix(1);
    }
    // Ten digits hold any 32-bit value, and no more than that fits in 64 bits unchecked.
    const auto value = digitsValue(text, 10, 10);
    if (!value || *value > 2147483647) {
        return std::nullopt;
    }
    const auto magnitude = static_cast<std::int32_t>(*value);
    return negative ? -magnitude : magnitude;
}

void check(std::u16string_view wide, std::optional<std::string_view> narrow)
{
    const std::optional<std::int32_t> expected = modelLimit(wide);
    FUZZ_CHECK(ordelo::core::parseLetterLimit(wide) == expected);
    FUZZ_CHECK(ordelo::core::letterLimitFromText(wide) == expected.value_or(2));
    if (narrow) {
        FUZZ_CHECK(ordelo::core::parseLetterLimit(*narrow) == expected);
        FUZZ_CHECK(ordelo::core::letterLimitFromText(*narrow) == expected.value_or(2));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The bytes as typed into the filter's option: each one a character of its own value.
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::u16string widened;
    for (const char byte : bytes) {
        widened += static_cast<char16_t>(static_cast<std::uint8_t>(byte));
    }
    check(widened, bytes);

    // The bytes as the editor's characters, where 0xFF and two bytes give any unit: a unit that
    // only shares its low byte with a digit, a blank or '$' must not pass for one.
    std::u16string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && i + 2 < size) {
            text += static_cast<char16_t>(data[i + 1] << 8 | data[i + 2]);
            i += 2;
        } else {
            text += static_cast<char16_t>(data[i]);
        }
    }
    check(text, std::nullopt);
    return 0;
}
