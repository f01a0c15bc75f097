/*
 * Table-driven checks on parsing a letter limit from text. Each LimitCase is run through the 8-bit
 * and 16-bit overloads of parseLetterLimit, which must give the expected number or refuse the
 * text. letterLimitFromText must give the same number, or 2 where parsing refuses. The table
 * expects decimal with a sign and leading spaces, and "$" hex read as 32 bits, so "$FFFFFFFF"
 * gives -1.
 */
#include "TextBytes.h"
#include "core/letter_limit.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>

namespace ordelo::core {
namespace {

using test::widen;

struct LimitCase {
    std::string text;
    // Empty means the text must be refused.
    std::optional<std::int32_t> expected;
};

// Googletest prints each parameter with this; a 301-byte "$000…" case shows as `301 characters
// starting "$000"`.
void PrintTo(const LimitCase &c, std::ostream *os)
{
    // Long texts are named by their length, to keep test names readable.
    if (c.text.size() > 24) {
        *os << c.text.size() << " characters starting \"" << c.text.substr(0, 4) << '"';
    } else {
        *os << '"' << c.text << '"';
    }
}

class LetterLimitTable : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LetterLimitTable, ParsesEightBitText)
{
    EXPECT_EQ(parseLetterLimit(std::string_view(GetParam().text)), GetParam().expected);
}

TEST_P(LetterLimitTable, ParsesSixteenBitText)
{
    const std::u16string text = widen(GetParam().text);
    EXPECT_EQ(parseLetterLimit(std::u16string_view(text)), GetParam().expected);
}

TEST_P(LetterLimitTable, FallsBackToTwo)
{
    // A refused text such as "abc" must still yield 2.
    const std::int32_t expected = GetParam().expected.value_or(2);
    const std::u16string text = widen(GetParam().text);
    EXPECT_EQ(letterLimitFromText(std::u16string_view(text)), expected);
    EXPECT_EQ(letterLimitFromText(std::string_view(GetParam().text)), expected);
}

// Names the refused rows in the table below.
const std::optional<std::int32_t> kNone;

// Leading zeros of any count are accepted in both forms. Decimal stops at ±2147483647, so
// "-2147483648" is refused, while "$80000000" gives INT32_MIN. Hex with more than 32 significant
// bits is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, LetterLimitTable,
    ::testing::Values(
        LimitCase{"5", 5}, LimitCase{"0", 0}, LimitCase{"007", 7}, LimitCase{"-0", 0},
        LimitCase{"-1", -1}, LimitCase{"+7", 7}, LimitCase{"   7", 7}, LimitCase{" -7", -7},
        LimitCase{"2147483647", INT32_MAX}, LimitCase{"-2147483647", -INT32_MAX},
        LimitCase{"0000000000002147483647", INT32_MAX}, LimitCase{"$10", 16}, LimitCase{"$ff", 255},
        LimitCase{"$FF", 255}, LimitCase{"$fF", 255}, LimitCase{"$7FFFFFFF", INT32_MAX},
        LimitCase{"$FFFFFFFF", -1}, LimitCase{"$80000000", INT32_MIN}, LimitCase{"$000000010", 16},
        LimitCase{"$" + std::string(300, '0') + "1", 1}, LimitCase{"  $a", 10},
        LimitCase{"abc", kNone}, LimitCase{"5 ", kNone}, LimitCase{"0x10", kNone},
        LimitCase{"\t7", kNone}, LimitCase{"7\t", kNone}, LimitCase{"-", kNone},
        LimitCase{"+", kNone}, LimitCase{"", kNone}, LimitCase{"   ", kNone}, LimitCase{"$", kNone},
        LimitCase{"-$10", kNone}, LimitCase{"+$10", kNone}, LimitCase{"$-1", kNone},
        LimitCase{"$ 1", kNone}, LimitCase{"$g", kNone}, LimitCase{"$1G", kNone},
        LimitCase{"$100000000", kNone}, LimitCase{"-2147483648", kNone},
        LimitCase{"2147483648", kNone}, LimitCase{"4294967296", kNone},
        LimitCase{std::string(255, '9'), kNone}, LimitCase{"$" + std::string(255, 'F'), kNone},
        LimitCase{"1e3", kNone}, LimitCase{"--1", kNone}, LimitCase{"+-1", kNone},
        LimitCase{"- 1", kNone}, LimitCase{"1 2", kNone},
        LimitCase{"\xA0"
                  "5",
                  kNone},
        LimitCase{"5\xB2", kNone}));

TEST(LetterLimit, WideLookalikesAreNotDigits)
{
    // Full-width digits, a no-break space and an Arabic-Indic digit.
    for (const char16_t *text : {u"\uFF15", u"\u00A05", u"\u0665", u"$\uFF21", u"\u30005"}) {
        // The 16-bit texts cannot be printed as they are, so the trace names each one by its
        // length.
        SCOPED_TRACE(std::u16string_view(text).size());
        EXPECT_EQ(parseLetterLimit(std::u16string_view(text)), std::nullopt);
    }
}

} // namespace
} // namespace ordelo::core
