#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ordelo::core {

// Converts the text typed for the letter limit: leading blanks, an optional sign and decimal
// digits, or '$' and up to 32 bits of hexadecimal; nothing may follow the digits.
std::optional<std::int32_t> parseLetterLimit(std::u16string_view text);
std::optional<std::int32_t> parseLetterLimit(std::string_view text);

// The letter limit in force after the user typed text: its value, or 2 when it does not convert.
std::int32_t letterLimitFromText(std::u16string_view text);
std::int32_t letterLimitFromText(std::string_view text);

} // namespace ordelo::core
