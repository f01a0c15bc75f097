/*
 * Tests two text codecs. The first is a single-byte code page: each byte maps to one UTF-16 unit
 * and back, decoding drops NUL bytes, and encoding writes both Unicode separators as CRLF. The
 * second is UTF-8, covering validation, file-kind detection and encoding. Most tests check the
 * bulk routines decodeBytes, needsTable, encodeText, isValidUtf8 and encodeUtf8 against
 * charOfByte, byteOfChar or test::decodeUtf8Model. They use many start offsets and long fillers,
 * so block-wise paths and their tails both run. Encode failures are read from EncodeResult, whose
 * badIndex is a position in the UTF-16 input.
 */
#include "TextBytes.h"
#include "core/text_format.h"
#include "utf8_model.h"

#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace ordelo::core {
namespace {

using test::bytes;

// Sizes the buffer at one unit per input byte, so decodeBytes must write no more than that. The
// buffer is then cut to the count it returns. The '?' fill only shows up if the returned count is
// too large.
std::u16string decode(std::string_view text)
{
    std::u16string chars(text.size(), u'?');
    chars.resize(decodeBytes(text, chars.data()));
    return chars;
}

TEST(TextFormat, EveryByteRoundTrips)
{
    // Covers all 256 byte values, including NUL and the high control range, so charOfByte never
    // maps two bytes to one character.
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(byteOfChar(charOfByte(static_cast<std::uint8_t>(byte))), byte);
    }
}

TEST(TextFormat, HighControlBytesTakeTheirCodePageCharacters)
{
    // The code-page character for each byte 0x80 through 0x9F, in order. Bytes 0x81, 0x8D, 0x8F,
    // 0x90 and 0x9D keep their own number.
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
    // Samples from below, inside and above the ASCII range and from 0xA0 upward. These sit on both
    // sides of the 0x80 to 0x9F block that the previous test covers.
    for (const int byte : {0, 1, 0x0D, 0x41, 0x7F, 0xA0, 0xE9, 0xFF}) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(charOfByte(static_cast<std::uint8_t>(byte)), byte);
    }
}

// Includes 0x80 and 0x9F because their bytes decode to other characters. It also includes
// characters above 0xFF, both separators and each half of a surrogate pair. byteOfChar returns -1
// for all of them.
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
    // The 1000-byte filler puts the deciding byte far from the start, so a scan that stops early
    // or handles only a prefix would fail.
    const std::string filler(1000, 'x');
    // A table is needed only for a NUL or a byte from 0x80 to 0x9F. 0x7F and 0xA0 and up are
    // numbered the same as their characters, so text made only of them needs no table.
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
            // Since 7 is odd, each round of 256 is a permutation of all byte values. Every value
            // therefore appears 40 times, each time at a different position.
            text.push_back(static_cast<char>((byte * 7 + round) % 256));
        }
    }
    std::u16string expected;
    for (const char b : text) {
        if (b != 0) {
            expected.push_back(charOfByte(static_cast<std::uint8_t>(b)));
        }
    }
    // Decoding from offsets 0 to 39 shifts where each byte falls relative to any block boundary.
    // It also starts some tails just after a NUL.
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
    // The input is a, U+2029, b, U+2028, c, CR, LF, U+20AC, U+00E9. It encodes to a CRLF b CRLF c
    // CRLF then bytes 0x80 and 0xE9. An existing CRLF passes through unchanged.
    const EncodeResult result = encodeText(u"a\u2029b\u2028c\r\n\u20AC\u00E9", out);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(out, "a\r\nb\r\nc\r\n\x80\xE9");
}

TEST(TextFormat, EncodeReversesDecode)
{
    std::string all;
    // Starts at 1 because decode drops NUL, so a 0 byte could not come back.
    for (int byte = 1; byte < 256; ++byte) {
        all.push_back(static_cast<char>(byte));
    }
    // The stale content must not survive, so encodeText replaces the output rather than appending
    // to it. encodeUtf8 behaves the other way, as EncodesEveryPiece shows.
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
    // badIndex counts UTF-16 units of the input. In the third case the separator would become two
    // output bytes, yet the CJK character is still reported at 2. For an emoji, the index of its
    // high surrogate is reported.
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
        // A linear congruential step gives a repeatable pseudo-random sequence. The top four bits
        // below 12 pick 'x', about three times in four.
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
            // The only characters from 0x2028 to 0x2029 are the two separators, which become CRLF.
            // Every other piece has a byte, so encoding must succeed.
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
        // The separator sits at or before the bad character. For at equal to 0 the bad character
        // overwrites it. An earlier separator is written as two bytes but must not shift badIndex.
        text[at / 2] = 0x2029;
        text[at] = 0x0100;
        std::string out;
        const EncodeResult result = encodeText(text, out);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.badIndex, at);
    }
}

// Well-formed UTF-8 as the standard defines it, decoded the long way.
bool referenceValid(std::string_view text)
{
    // The callback ignores each decoded code point, so only the model's overall verdict is used.
    return test::decodeUtf8Model(text, [](char32_t) {});
}

TEST(Utf8, ValidationCases)
{
    struct Case {
        std::string text;
        bool valid;
        // multiByte marks valid inputs that contain at least one sequence longer than one byte.
        // hasUtf8Text must be true only for those.
        bool multiByte;
    };
    const Case cases[] = {
        {"", true, false},
        {"plain ASCII\r\n", true, false},
        {"\x7F", true, false},
        {"caf\xC3\xA9", true, true},
        {"\xC2\x80 \xDF\xBF", true, true},
        {"\xE0\xA0\x80 \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF", true, true},
        {"\xF0\x90\x80\x80 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true, true},
        {"\xEF\xBB\xBF", true, true},
        {"\xC0\x80", false, false},
        {"\xC1\xBF", false, false},
        {"\xE0\x9F\xBF", false, false},
        {"\xF0\x8F\xBF\xBF", false, false},
        {"\x80", false, false},
        {"a\xBF", false, false},
        {"\xC3\xA9\xA9", false, false},
        {"\xC3", false, false},
        {"\xE2\x82", false, false},
        {"\xF0\x9F\x98", false, false},
        {"\xC3"
         "A",
         false, false},
        {"\xE2\x82"
         "A",
         false, false},
        {"\xED\xA0\x80", false, false},
        {"\xED\xBF\xBF", false, false},
        {"\xED\xA0\xBD\xED\xB8\x80", false, false},
        {"\xF4\x90\x80\x80", false, false},
        {"\xF5\x80\x80\x80", false, false},
        {"\xFE", false, false},
        {"\xFF", false, false},
    };
    const std::string filler(37, 'x');
    for (const Case &c : cases) {
        // Alone, and behind and before ASCII so the block-wise path sees it at other offsets.
        for (const std::string &text :
             {c.text, filler + c.text, c.text + filler, filler.substr(0, 21) + c.text + filler}) {
            SCOPED_TRACE(testing::PrintToString(text));
            EXPECT_EQ(isValidUtf8(text), c.valid);
            EXPECT_EQ(hasUtf8Text(text), c.valid && c.multiByte);
        }
    }
}

TEST(Utf8, EverySingleByte)
{
    // Single bytes never form a multi-byte sequence, so hasUtf8Text is false even for valid ASCII.
    // textKindOf then reports EightBit for every single byte.
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::string text(1, static_cast<char>(byte));
        EXPECT_EQ(isValidUtf8(text), byte < 0x80);
        EXPECT_FALSE(hasUtf8Text(text));
        EXPECT_EQ(textKindOf(text), TextKind::EightBit);
    }
}

TEST(Utf8, AgreesWithTheLongWayOnEverySequenceUpToThreeBytes)
{
    std::string text(3, ' ');
    // Covers all 2^24 three-byte strings, which also contain every one- and two-byte sequence
    // followed by other bytes. The test stops at the first mismatch so one fault does not flood
    // the log.
    for (unsigned code = 0; code < (1u << 24); ++code) {
        text[0] = static_cast<char>(code >> 16);
        text[1] = static_cast<char>(code >> 8);
        text[2] = static_cast<char>(code);
        if (isValidUtf8(text) != referenceValid(text)) {
            ADD_FAILURE() << std::hex << code;
            return;
        }
    }
}

TEST(Utf8, AgreesWithTheLongWayOnFourByteSequences)
{
    // The third and fourth bytes are drawn from ASCII, both ends of the continuation range, a
    // value inside it and the first byte past it. Every lead from 0xF0 up is paired with every
    // second byte.
    const unsigned char tails[] = {0x41, 0x80, 0x9F, 0xBF, 0xC0};
    for (unsigned lead = 0xF0; lead < 0x100; ++lead) {
        for (unsigned second = 0; second < 0x100; ++second) {
            for (const unsigned char third : tails) {
                for (const unsigned char fourth : tails) {
                    const char text[] = {static_cast<char>(lead), static_cast<char>(second),
                                         static_cast<char>(third), static_cast<char>(fourth)};
                    const std::string_view view(text, 4);
                    ASSERT_EQ(isValidUtf8(view), referenceValid(view))
                        << std::hex << lead << ' ' << second << ' ' << int(third) << ' '
                        << int(fourth);
                }
            }
        }
    }
}

TEST(Utf8, TextKindOfAFile)
{
    struct Case {
        std::string text;
        TextKind kind;
    };
    // A BOM counts only at the start. Valid text with a BOM is Utf8WithBom, and a BOM elsewhere
    // gives plain Utf8. Any invalid sequence, even after a BOM, gives EightBit, and so does pure
    // ASCII.
    const Case cases[] = {
        {"", TextKind::EightBit},
        {"ASCII only\r\n", TextKind::EightBit},
        {"caf\xE9", TextKind::EightBit},
        {"caf\xC3\xA9", TextKind::Utf8},
        {"\xF0\x9F\x98\x80", TextKind::Utf8},
        {"\xEF\xBB\xBF", TextKind::Utf8WithBom},
        {"\xEF\xBB\xBFplain", TextKind::Utf8WithBom},
        {"plain\xEF\xBB\xBF", TextKind::Utf8},
        {"\xEF\xBB\xBF\xC3", TextKind::EightBit},
        {"caf\xC3\xA9 \xC3", TextKind::EightBit},
        // The line and paragraph separators and the noncharacters are text like any other.
        {"a\xE2\x80\xA8"
         "b \xC3\xA9",
         TextKind::Utf8},
        {"a\xE2\x80\xA9"
         "b",
         TextKind::Utf8},
        {"a\xEF\xB7\x90"
         "b",
         TextKind::Utf8},
        {"a\xEF\xB7\x91"
         "b",
         TextKind::Utf8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(textKindOf(c.text), c.kind);
    }
}

// Pieces of editor text with the bytes they are written as.
struct Utf8Piece {
    std::u16string text;
    std::string bytes;
};

// Includes the first and last code point of each UTF-8 length, plus the ends of the ranges around
// the surrogates. Both separators encode as CRLF, the same as an actual CRLF.
const Utf8Piece kUtf8Pieces[] = {
    {u"x", "x"},
    {u"\u0001", "\x01"},
    {u"\u007F", "\x7F"},
    {u"\u0080", "\xC2\x80"},
    {u"\u00E9", "\xC3\xA9"},
    {u"\u07FF", "\xDF\xBF"},
    {u"\u0800", "\xE0\xA0\x80"},
    {u"\u20AC", "\xE2\x82\xAC"},
    {u"\u4E2D", "\xE4\xB8\xAD"},
    {u"\uD7FF", "\xED\x9F\xBF"},
    {u"\uE000", "\xEE\x80\x80"},
    {u"\uFEFF", "\xEF\xBB\xBF"},
    {u"\uFFFF", "\xEF\xBF\xBF"},
    {u"\U00010000", "\xF0\x90\x80\x80"},
    {u"\U0001F600", "\xF0\x9F\x98\x80"},
    {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {u"\u2029", "\r\n"},
    {u"\u2028", "\r\n"},
    {u"\r\n", "\r\n"},
};

TEST(Utf8, EncodesEveryPiece)
{
    for (const Utf8Piece &piece : kUtf8Pieces) {
        SCOPED_TRACE(testing::PrintToString(piece.bytes));
        // The "kept" prefix must remain, so encodeUtf8 appends to its output.
        std::string out = "kept";
        EXPECT_TRUE(encodeUtf8(piece.text, out).ok);
        EXPECT_EQ(out, "kept" + piece.bytes);
        EXPECT_TRUE(isValidUtf8(piece.bytes));
    }
}

TEST(Utf8, EncodesMixedTextAtEveryOffset)
{
    // Mostly ASCII runs, so the block-wise path and the pieces meet at every alignment, and
    // long enough to cross the encoder's slices.
    std::vector<std::size_t> chosen;
    std::uint32_t state = 11;
    std::u16string text;
    for (int n = 0; n < 9000; ++n) {
        state = state * 1664525u + 1013904223u;
        // Picks piece 0, the letter x, when the top four bits are below 11, or about 11 times in
        // 16. Otherwise any piece may be picked, including x again.
        const std::size_t piece = (state >> 28) < 11 ? 0 : (state >> 8) % std::size(kUtf8Pieces);
        chosen.push_back(piece);
        text += kUtf8Pieces[piece].text;
    }
    // unit tracks the UTF-16 offset where piece number first begins. Each substring therefore
    // starts on a piece boundary and never splits a surrogate pair.
    std::size_t unit = 0;
    for (std::size_t first = 0; first < 40; ++first) {
        SCOPED_TRACE(first);
        std::string expected;
        for (std::size_t n = first; n < chosen.size(); ++n) {
            expected += kUtf8Pieces[chosen[n]].bytes;
        }
        std::string out;
        EXPECT_TRUE(encodeUtf8(std::u16string_view(text).substr(unit), out).ok);
        EXPECT_EQ(out, expected);
        unit += kUtf8Pieces[chosen[first]].text.size();
    }
}

TEST(Utf8, EncodeRefusesAHalfPair)
{
    struct Case {
        std::u16string text;
        std::size_t badIndex;
    };
    const std::u16string filler(5000, u'w');
    // A high surrogate must be followed directly by a low one. In the fourth case the first high
    // is unpaired, so the index is 0, while the second high pairs with the low. In the fifth case
    // the emoji is a valid pair, so the stray low at 2 is reported.
    const Case cases[] = {
        {u"ab\xD83D", 2},
        {u"ab\xDE00"
         "c",
         2},
        {u"\xD83D"
         "x",
         0},
        {u"\xD83D\xD83D\xDE00", 0},
        {u"\U0001F600\xDE00", 2},
        {filler + u"\xDC00" + filler, 5000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.badIndex);
        std::string out;
        const EncodeResult result = encodeUtf8(c.text, out);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.badIndex, c.badIndex);
    }
}

} // namespace
} // namespace ordelo::core
