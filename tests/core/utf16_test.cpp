/*
 * Checks the UTF-16 decoder, encoder, validity check and byte-order mark detection against
 * hand-written cases and random units. The helpers build UTF-16 bytes from units in either byte
 * order and drive the streaming decoder or encoder in pieces of a chosen size. Each call writes
 * through a raw pointer and returns the new end, and finish must follow the last piece. The table
 * cases run in both byte orders and every piece size from 0 to 7. The random rounds compare the
 * decoder's verdict with a plain scan of the surrogate pairs.
 */
#include "core/utf16.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using ordelo::core::ByteOrder;
using ordelo::core::isUtf16;
using ordelo::core::Utf16Check;
using ordelo::core::Utf16Decoder;
using ordelo::core::Utf16Encoder;
using ordelo::core::utf16MarkOf;

namespace {

// UTF-16 bytes of units, in an order.
std::string unitBytes(const std::vector<char16_t> &units, ByteOrder order)
{
    std::string bytes;
    for (const char16_t unit : units) {
        // Both bytes are taken before either is appended, so the order decides only which comes
        // first: 0x20AC gives AC 20 little-endian and 20 AC big-endian.
        const auto low = static_cast<char>(unit & 0xFF);
        const auto high = static_cast<char>(unit >> 8);
        bytes += order == ByteOrder::Little ? low : high;
        bytes += order == ByteOrder::Little ? high : low;
    }
    return bytes;
}

// Decodes in pieces of the given size (0: whole), returning the UTF-8 and whether it was valid.
std::pair<std::string, bool> decodeInPieces(const std::string &bytes, ByteOrder order,
                                            std::size_t piece)
{
    Utf16Decoder decoder(order);
    // The output is sized up front from the decoder's own room() bound for the whole input plus
    // slack, because decode and finish are never told where the buffer ends.
    std::string out(Utf16Decoder::room(bytes.size()) + Utf16Decoder::room(2) * 4, '\0');
    char *at = out.data();
    // Piece 0 means one call with everything, and the max keeps the step above zero so the loop
    // always advances.
    const std::size_t step = piece == 0 ? std::max<std::size_t>(bytes.size(), 1) : piece;
    for (std::size_t from = 0; from < bytes.size(); from += step) {
        // substr clamps the last piece to what is left, so 5 bytes in pieces of 2 are fed as 2, 2
        // and 1.
        at = decoder.decode(std::string_view(bytes).substr(from, step), at);
    }
    // finish writes out whatever the decoder still holds after the last piece, such as a high half
    // at the very end.
    at = decoder.finish(at);
    out.resize(static_cast<std::size_t>(at - out.data()));
    // A lone byte left over does not clear valid(), so it is counted against the result here.
    return {out, decoder.valid() && !decoder.oddByte()};
}

std::string encodeInPieces(const std::string &utf8, ByteOrder order, std::size_t piece)
{
    Utf16Encoder encoder(order);
    std::string out(Utf16Encoder::room(utf8.size()) + 16, '\0');
    char *at = out.data();
    const std::size_t step = piece == 0 ? std::max<std::size_t>(utf8.size(), 1) : piece;
    for (std::size_t from = 0; from < utf8.size(); from += step) {
        at = encoder.encode(std::string_view(utf8).substr(from, step), at);
    }
    at = encoder.finish(at);
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}

struct CodecCase {
    const char *name;
    std::vector<char16_t> units;
    std::string utf8;
    bool valid;
};

const std::vector<CodecCase> &codecCases()
{
    // Built once on first use and shared by every order and piece size.
    static const std::vector<CodecCase> cases = {
        {"empty", {}, "", true},
        {"ASCII longer than a vector",
         {'P', 'r', 'i', 'c', 'e', ':', ' ', '5', '\r', '\n', 'a', 'b', 'c', 'd', 'e', 'f', 'g',
          'h', 'i'},
         "Price: 5\r\nabcdefghi",
         true},
        {"two and three bytes",
         {0x20AC, ' ', 0x2014, 0xE9, 0x65E5},
         "\u20AC \u2014\u00E9\u65E5",
         true},
        {"a pair",
         {'a', 0xD83D, 0xDE00, 'b'},
         "a\xF0\x9F\x98\x80"
         "b",
         true},
        {"a lone high half",
         {'a', 0xD83D, 'b'},
         "a\xED\xA0\xBD"
         "b",
         false},
        {"a lone low half", {0xDE00, 'x'}, "\xED\xB8\x80x", false},
        {"a high half at the end", {'a', 0xDBFF}, "a\xED\xAF\xBF", false},
        {"two high halves then a low",
         {0xD800, 0xD800, 0xDC00},
         "\xED\xA0\x80\xF0\x90\x80\x80",
         false},
        {"U+0000 and U+FFFF", {0, 0xFFFF}, std::string("\0\xEF\xBF\xBF", 4), true},
    };
    return cases;
}

} // namespace

// Every case decodes to its UTF-8 and encodes back to the same units, in either order and cut
// into pieces of every size, so a piece may end inside a unit, a pair or a sequence.
TEST(Utf16, DecodesAndEncodesBackInPiecesOfAnySize)
{
    for (const CodecCase &c : codecCases()) {
        for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
            const std::string bytes = unitBytes(c.units, order);
            // Odd piece sizes cut inside a unit, and sizes below 4 cut inside a pair.
            for (std::size_t piece = 0; piece <= 7; ++piece) {
                SCOPED_TRACE(std::string(c.name) + (order == ByteOrder::Big ? ", BE" : ", LE") +
                             ", pieces of " + std::to_string(piece));
                const auto [utf8, valid] = decodeInPieces(bytes, order, piece);
                EXPECT_EQ(utf8, c.utf8);
                EXPECT_EQ(valid, c.valid);
                EXPECT_EQ(isUtf16(bytes, order), c.valid);
                // Lone halves decode to their three-byte forms, and encoding those gives back the
                // same units, so even the invalid cases must round-trip byte for byte.
                EXPECT_EQ(encodeInPieces(c.utf8, order, piece), bytes);
            }
        }
    }
}

TEST(Utf16, AnOddByteIsLeftOverAndMarksAreKnown)
{
    Utf16Decoder decoder(ByteOrder::Little);
    std::string out(16, '\0');
    // Little-endian, "a" then NUL is one unit, 'a', and the trailing 'b' has no partner.
    char *end = decoder.decode(std::string_view("a\0b", 3), out.data());
    end = decoder.finish(end);
    EXPECT_EQ(std::string(out.data(), end), "a");
    ASSERT_TRUE(decoder.oddByte().has_value());
    EXPECT_EQ(*decoder.oddByte(), 'b');
    // The left-over byte is reported apart from valid(), yet isUtf16 rejects the whole input.
    EXPECT_TRUE(decoder.valid());
    EXPECT_FALSE(isUtf16(std::string_view("a\0b", 3), ByteOrder::Little));

    // FF FE means little-endian and FE FF big-endian; anything after the mark is ignored, while a
    // single byte or the UTF-8 mark yields no order.
    EXPECT_EQ(utf16MarkOf("\xFF\xFEx"), ByteOrder::Little);
    EXPECT_EQ(utf16MarkOf("\xFE\xFF"), ByteOrder::Big);
    EXPECT_FALSE(utf16MarkOf("\xFF").has_value());
    EXPECT_FALSE(utf16MarkOf("\xEF\xBB\xBF").has_value());
}

// Bytes that start no UTF-8 sequence, or sequences cut short, become U+FFFD each, wherever the
// pieces are cut; text the program holds never has them, but nothing may crash or run past.
TEST(Utf16, BrokenUtf8BecomesReplacementCharacters)
{
    const std::vector<std::pair<std::string, std::vector<char16_t>>> cases = {
        {"\x80", {0xFFFD}},
        {"a\xC3", {'a', 0xFFFD}},
        {"\xE6\x97x", {0xFFFD, 0xFFFD, 'x'}},
        {"\xF0\x9F\x98", {0xFFFD}},
        {"\xFF\xC3\xA9", {0xFFFD, 0xE9}},
    };
    for (const auto &[utf8, units] : cases) {
        for (std::size_t piece = 0; piece <= 3; ++piece) {
            SCOPED_TRACE(std::to_string(piece));
            EXPECT_EQ(encodeInPieces(utf8, ByteOrder::Little, piece),
                      unitBytes(units, ByteOrder::Little));
        }
    }
}

// Random units, surrogates often among them, survive the round trip in random pieces; the
// decoder's verdict matches a plain check of the pairs.
TEST(Utf16, RandomUnitsSurviveTheRoundTrip)
{
    // The fixed seed makes every round, and any failure's round number, repeatable.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<char16_t> units(random() % 80);
        bool valid = true;
        for (char16_t &unit : units) {
            // Picks 0 and 1 force a high or a low half, so a third of the units are surrogates;
            // pick 2 gives ASCII and the rest any unit.
            const unsigned pick = random() % 6;
            unit = static_cast<char16_t>(pick == 0   ? 0xD800 + random() % 0x400
                                         : pick == 1 ? 0xDC00 + random() % 0x400
                                         : pick == 2 ? random() % 0x80
                                                     : random() % 0x10000);
        }
        // A high half followed by a low one is skipped as a pair, and any other half makes the
        // text invalid: {D800, D800, DC00} fails on the first unit, then pairs the last two.
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() &&
                units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                ++i;
            } else if (units[i] >= 0xD800 && units[i] <= 0xDFFF) {
                valid = false;
            }
        }
        const ByteOrder order = round % 2 == 0 ? ByteOrder::Little : ByteOrder::Big;
        const std::string bytes = unitBytes(units, order);
        // A piece of 1 to 40 bytes, so odd sizes split units.
        const std::size_t piece = 1 + random() % 40;
        const auto [utf8, decodedValid] = decodeInPieces(bytes, order, piece);
        EXPECT_EQ(decodedValid, valid);
        EXPECT_EQ(isUtf16(bytes, order), valid);
        // Encoding uses its own random piece size, independent of the decoding's.
        EXPECT_EQ(encodeInPieces(utf8, order, 1 + random() % 40), bytes) << round;
        // Checked in pieces, a unit or pair cut anywhere waits for the rest.
        Utf16Check check(order);
        // Cuts of 1 to 9 bytes land inside units and pairs, which the check must carry across feed
        // calls.
        const std::size_t cut = 1 + random() % 9;
        for (std::size_t from = 0; from < bytes.size(); from += cut) {
            check.feed(std::string_view(bytes).substr(from, cut));
        }
        EXPECT_EQ(check.valid(), valid) << round;
    }
}
