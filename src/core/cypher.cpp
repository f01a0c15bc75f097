#include "core/cypher.h"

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

} // namespace ordelo::core
