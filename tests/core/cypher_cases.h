#pragma once

#include "TextBytes.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace ordelo::test {

// One line of the abbreviation table, in 8-bit text; the 16-bit runs widen each byte.
struct CypherCase {
    std::string text;
    std::int32_t limit;
    bool skipAll;
    bool keepFirst;
    std::string expected;
};

// Names a case readably in test output: control and high bytes as \xNN.
inline void PrintTo(const CypherCase &c, std::ostream *os)
{
    static const char digits[] = "0123456789ABCDEF";
    *os << '"';
    for (const char ch : c.text) {
        const auto code = static_cast<unsigned char>(ch);
        if (code < 0x20 || code >= 0x7F) {
            *os << "\\x" << digits[code >> 4] << digits[code & 15];
        } else {
            *os << ch;
        }
    }
    *os << "\" limit " << c.limit << (c.skipAll ? " skip-all" : "")
        << (c.keepFirst ? " keep-first" : "");
}

inline std::vector<CypherCase> cypherCases()
{
    constexpr std::int32_t kMin = INT32_MIN;
    constexpr std::int32_t kMax = INT32_MAX;
    const std::string fox = "The quick brown fox";
    return {
        {fox, 2, false, false, "Th qu br fo"},
        {fox, 2, true, false, "Th qc br fx"},
        {fox, 2, false, true, "Th qc br fx"},
        {fox, 2, true, true, "Th qc br fx qc br fx"},
        {"apple orange", 2, false, false, "ap or"},
        {"apple orange", 2, true, false, "pp rn"},
        {"apple orange", 2, false, true, "ap or"},
        {"eat an egg", 2, false, true, "et an eg"},
        {"eat an egg", 2, true, false, "t n gg"},
        {"Oak tree", 1, false, true, "O t"},
        {"Ideas", 3, false, true, "Ids"},
        {"Yearly rhythm", 2, true, false, "Yr rh"},
        {"don't stop", 2, false, false, "do't st"},
        {"R2D2 rocks", 2, false, false, "R2D2 ro"},
        {"ab", 2, true, true, "bb"},
        {"abc", 2, false, false, "ab"},
        {"caf\xE9 au lait", 2, false, false, "ca\xE9 au la"},
        {fox, 0, false, false, "   "},
        {fox, -3, true, true, "      "},
        {fox, 1000, false, false, fox},
        {fox, kMax, false, false, fox},
        {fox, kMin, false, false, "   "},
        {fox, kMin, true, true, "      "},
        // With no limit the count carries into the second pass, so its first word loses
        // its leading vowel and nothing separates the two passes' output.
        {fox, kMax, true, true, "Th qck brwn fxTh qck brwn fx"},
        {"apple orange", kMax, true, true, "ppl rngppl orng"},
        {"", 2, true, true, ""},
        {"   ", 2, false, false, "   "},
        {"AEIOU aeiou", 2, true, false, " "},
        {"AEIOU yY", 2, false, true, "A yY"},
        {bytes("\r\nab\0cd\x80\xFF"
               "ef"),
         1, false, false,
         bytes("\r\na\0c\x80\xFF"
               "e")},
    };
}

} // namespace ordelo::test
