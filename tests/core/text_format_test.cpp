#include "core/text_format.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ordelo::core {
namespace {

// Bytes from a literal, NULs included.
template <std::size_t N> std::string bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

std::u16string decode(std::string_view text)
{
    std::u16string chars(text.size(), u'?');
    chars.resize(decodeBytes(text, chars.data()));
    return chars;
}

TEST(TextFormat, EveryByteRoundTrips)
{
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(byteOfChar(charOfByte(static_cast<std::uint8_t>(byte))), byte);
    }
}

TEST(TextFormat, HighControlBytesTakeTheirCodePageCharacters)
{
    const char16_t expected[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(0x80 + i);
        EXPECT_EQ(charOfByte(static_cast<std::uint8_t>(0x80 + i)), expected[i]);
    }
}

TEST(TextFormat, OtherBytesKeepTheirNumber)
{
    for (const int byte : {0, 1, 0x0D, 0x41, 0x7F, 0xA0, 0xE9, 0xFF}) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(charOfByte(static_cast<std::uint8_t>(byte)), byte);
    }
}

TEST(TextFormat, CharactersWithoutAByte)
{
    // 0xD83D and 0xDE00 are the two halves of an emoji.
    for (const char16_t c : {char16_t{0x80}, char16_t{0x9F}, char16_t{0x100}, char16_t{0x2028},
                             char16_t{0x2029}, char16_t{0xD83D}, char16_t{0xDE00}, char16_t{0x20AD},
                             char16_t{0xFFFF}, char16_t{0x4E2D}}) {
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_EQ(byteOfChar(c), -1);
    }
}

TEST(TextFormat, NeedsTableOnlyForNulAndHighControls)
{
    struct Case {
        std::string text;
        bool expected;
    };
    const std::string filler(1000, 'x');
    const Case cases[] = {
        {"", false},
        {"Plain text\r\n", false},
        {"\x7F\xA0\xE9\xFF", false},
        {bytes("a\0"), true},
        {"\x80", true},
        {"\x9F", true},
        {filler + "\x85", true},
        {filler + "\xA0", false},
        {filler + bytes("\0") + filler, true},
        {filler.substr(0, 37) + "\x90" + filler, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(needsTable(c.text), c.expected);
    }
}

TEST(TextFormat, DecodeDropsNulsAndKeepsWhatFollows)
{
    EXPECT_EQ(decode(bytes("a\0b\0\0c")), u"abc");
    EXPECT_EQ(decode(bytes("\0\0\0")), u"");
    EXPECT_EQ(decode(""), u"");
    EXPECT_EQ(decode(bytes("\x80\0\x93\r\n\xFF")), u"\u20AC\u201C\r\n\u00FF");
}

TEST(TextFormat, DecodeAgreesWithCharOfByteOnEveryByteAndOffset)
{
    std::string text;
    for (int round = 0; round < 40; ++round) {
        for (int byte = 0; byte < 256; ++byte) {
            text.push_back(static_cast<char>((byte * 7 + round) % 256));
        }
    }
    std::u16string expected;
    for (const char b : text) {
        if (b != 0) {
            expected.push_back(charOfByte(static_cast<std::uint8_t>(b)));
        }
    }
    for (std::size_t offset = 0; offset < 40; ++offset) {
        SCOPED_TRACE(offset);
        const std::string_view tail = std::string_view(text).substr(offset);
        std::u16string tailExpected;
        for (const char b : tail) {
            if (b != 0) {
                tailExpected.push_back(charOfByte(static_cast<std::uint8_t>(b)));
            }
        }
        EXPECT_EQ(decode(tail), tailExpected);
    }
    EXPECT_EQ(decode(text), expected);
}

TEST(TextFormat, EncodeTurnsSeparatorsIntoCrLf)
{
    std::string out;
    const EncodeResult result = encodeText(u"a\u2029b\u2028c\r\n\u20AC\u00E9", out);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(out, "a\r\nb\r\nc\r\n\x80\xE9");
}

TEST(TextFormat, EncodeReversesDecode)
{
    std::string all;
    for (int byte = 1; byte < 256; ++byte) {
        all.push_back(static_cast<char>(byte));
    }
    std::string out = "stale";
    EXPECT_TRUE(encodeText(decode(all), out).ok);
    EXPECT_EQ(out, all);
}

TEST(TextFormat, EncodeReportsTheFirstCharacterWithoutAByte)
{
    struct Case {
        std::u16string text;
        std::size_t badIndex;
    };
    const std::u16string filler(1000, u'w');
    const Case cases[] = {
        {u"ab\U0001F600c", 2},
        {u"\u0080", 0},
        {u"\u2029x\u4E2D\U0001F600", 2},
        {filler + u"\U0001F600" + filler, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.badIndex);
        std::string out;
        const EncodeResult result = encodeText(c.text, out);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.badIndex, c.badIndex);
    }
}

TEST(TextFormat, EncodeAgreesWithByteOfCharEverywhere)
{
    const std::u16string pieces = u"abc \u00E9\u00FF\u00A0\u20AC\u0081\u2029\u2028\r\n\u0178";
    std::u16string text;
    std::string expected;
    std::uint32_t state = 3;
    for (int n = 0; n < 5000; ++n) {
        state = state * 1664525u + 1013904223u;
        // Mostly runs of plain letters, now and then one of the other pieces.
        const char16_t c = (state >> 28) < 12 ? u'x' : pieces[(state >> 8) % pieces.size()];
        text.push_back(c);
        if (c == 0x2029 || c == 0x2028) {
            expected += "\r\n";
        } else {
            expected.push_back(static_cast<char>(byteOfChar(c)));
        }
    }
    for (std::size_t offset = 0; offset < 40; ++offset) {
        SCOPED_TRACE(offset);
        std::string out;
        EXPECT_TRUE(encodeText(std::u16string_view(text).substr(offset), out).ok);
        std::string tailExpected;
        for (std::size_t i = offset; i < text.size(); ++i) {
            tailExpected += text[i] >= 0x2028 && text[i] <= 0x2029
                                ? std::string("\r\n")
                                : std::string(1, static_cast<char>(byteOfChar(text[i])));
        }
        EXPECT_EQ(out, tailExpected);
    }
    std::string out;
    EXPECT_TRUE(encodeText(text, out).ok);
    EXPECT_EQ(out, expected);
}

TEST(TextFormat, EncodeFindsTheBadCharacterAtAnyOffset)
{
    for (std::size_t at = 0; at < 70; ++at) {
        SCOPED_TRACE(at);
        std::u16string text(70, u'p');
        text[at / 2] = 0x2029;
        text[at] = 0x0100;
        std::string out;
        const EncodeResult result = encodeText(text, out);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.badIndex, at);
    }
}

TEST(TextFormat, LineOfIndexCountsSeparatorsBefore)
{
    const std::u16string text = u"ab\u2029cd\u2028e\nf";
    const std::size_t expected[] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 3};
    for (std::size_t index = 0; index <= text.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(lineOfIndex(text, index), expected[index]);
    }
}

TEST(TextFormat, LineOfIndexInALongText)
{
    std::u16string text;
    for (int line = 0; line < 300; ++line) {
        text += std::u16string(static_cast<std::size_t>(line % 37), u'a');
        text.push_back(line % 2 == 0 ? char16_t{0x2029} : char16_t{0x2028});
    }
    std::size_t line = 1;
    for (std::size_t index = 0; index <= text.size(); ++index) {
        ASSERT_EQ(lineOfIndex(text, index), line) << index;
        if (index < text.size() && text[index] >= 0x2028 && text[index] <= 0x2029) {
            ++line;
        }
    }
}

} // namespace
} // namespace ordelo::core
