/*
 * Compares cypherizeSnapshot with cypherize over the text the editor would hold. The snapshot run
 * works over a TextBuffer snapshot made of many piece runs; the editor's text has the same
 * characters as UTF-16 and every line break as CR LF. Helpers build that editor text, encode
 * results back into the document's kind, and cut documents into pieces inserted one at a time.
 * expectSameAsEditor then checks the result bytes, the result kind and the checkpoint calls.
 * Further tests cover character positions, stopping at a checkpoint, settings changed mid-run,
 * checkpoints that let calls be skipped in bulk, the kept source kind, and a snapshot's
 * independence from later edits.
 */
#include "core/cypher.h"
#include "core/text/cypher_snapshot.h"
#include "core/text/text_buffer.h"
#include "core/text_format.h"
#include "cypher_checkpoints.h"
#include "utf8_model.h"

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace ordelo::core {
namespace {

using Calls = ordelo::test::CheckpointCalls;
using ordelo::test::LiveSettings;
using ordelo::test::RecordingCheckpoint;

// The code points of well-formed UTF-8.
std::u32string codePoints(const std::string &utf8)
{
    std::u32string out;
    ordelo::test::decodeUtf8Model(utf8, [&out](char32_t code) { out.push_back(code); });
    return out;
}

std::u16string utf16Of(const std::u32string &text)
{
    std::u16string out;
    for (const char32_t c : text) {
        // Characters above the Basic Multilingual Plane become a surrogate pair. For U+1F600,
        // 0xF600 >> 10 is 0x3D and 0xF600 & 0x3FF is 0x200, giving D83D DE00; every other code
        // point stays one unit.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Every line break (CR LF, a lone LF, a lone CR) as CR LF, the way the editor's text reads.
std::string withPairedBreaks(const std::string &bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            out += "\r\n";
            // A CR directly followed by LF skips that LF, so the pair yields one CR LF, not two.
            // "\n\r" stays two breaks and becomes CR LF CR LF, and "\r\r\n" also becomes two
            // pairs.
            i += bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 1 : 0;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

// The editor's text of a document: its characters in UTF-16, breaks as CR LF.
std::u16string editorText(const std::string &bytes, TextKind kind)
{
    const std::string paired = withPairedBreaks(bytes);
    // Breaks are paired before decoding. UTF-8 kinds, with or without the mark, are decoded to
    // code points, while eight-bit text maps each byte to the character charOfByte gives it.
    if (kind != TextKind::EightBit) {
        return utf16Of(codePoints(paired));
    }
    std::u16string out;
    for (const char byte : paired) {
        out.push_back(charOfByte(static_cast<std::uint8_t>(byte)));
    }
    return out;
}

// The document bytes of the editor's text.
std::string documentBytes(const std::u16string &text, TextKind kind)
{
    std::string out;
    const EncodeResult encoded =
        kind == TextKind::EightBit ? encodeText(text, out) : encodeUtf8(text, out);
    // A character the kind cannot encode fails the test here, but the bytes written so far are
    // still returned, so the comparison that follows shows where they differ.
    EXPECT_TRUE(encoded.ok);
    return out;
}

// The text built from pieces of at most maxPiece bytes, each inserted before the ones after
// it, so every piece is a run of its own; pieces end inside CR LF pairs but, as any edit of a
// UTF-8 document, between whole characters.
TextBuffer cutIntoPieces(const std::string &bytes, TextKind kind, std::size_t maxPiece,
                         std::uint32_t seed)
{
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    std::uint32_t state = seed;
    for (std::size_t begin = 0; begin < bytes.size();) {
        // A linear congruential step; the bits from 8 up pick a piece length from 1 to maxPiece,
        // clipped at the text's end.
        state = state * 1664525u + 1013904223u;
        std::size_t end = std::min(bytes.size(), begin + 1 + (state >> 8) % maxPiece);
        // In UTF-8 kinds the end moves past continuation bytes (10xxxxxx), so no character is
        // split. Eight-bit pieces may end anywhere, and so may any piece relative to a CR LF pair.
        while (kind != TextKind::EightBit && end < bytes.size() &&
               (static_cast<unsigned char>(bytes[end]) & 0xC0u) == 0x80u) {
            ++end;
        }
        pieces.emplace_back(begin, end - begin);
        begin = end;
    }
    TextBuffer buffer(kind);
    // Inserting the last piece first and each earlier one at offset 0 rebuilds the text in order.
    // Empty bytes give no pieces and an empty buffer.
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        buffer.insert(0, std::string_view(bytes).substr(piece->first, piece->second));
    }
    return buffer;
}

std::string resultBytes(const std::optional<TextBuffer> &result)
{
    // A stopped run shows as the text "(stopped)", so EXPECT_EQ prints it next to the expected
    // bytes rather than failing on an empty optional.
    return result ? result->text().bytes() : std::string("(stopped)");
}

// The run over the document agrees with cypherize over the editor's text: the same bytes, and
// the checkpoint calls of a text counted in code points (UTF-16 units where all are in the
// Basic Multilingual Plane, as the editor counted them).
void expectSameAsEditor(const TextSnapshot &snapshot, const std::string &bytes,
                        FixedSettings settings)
{
    const TextKind kind = snapshot.kind();
    // Three runs are compared. cypherize over the editor's UTF-16 text gives the expected result
    // and its UTF-16 calls, cypherize over the same text as code points gives the calls counted
    // per character, and the snapshot run gives the result under test.
    const std::u16string editor = editorText(bytes, kind);
    Calls editorCalls;
    const auto expected =
        cypherize(std::u16string_view(editor), settings, RecordingCheckpoint{&editorCalls});
    ASSERT_TRUE(expected.has_value());
    // Re-encoding as UTF-8 and decoding again turns even an eight-bit editor text into code
    // points, so a character charOfByte maps outside ASCII counts as one.
    const std::u32string wide = codePoints(documentBytes(editor, TextKind::Utf8));
    Calls characterCalls;
    // Only the calls of this run are wanted; its result is the same text in other units.
    cypherize(std::u32string_view(wide), settings, RecordingCheckpoint{&characterCalls});

    Calls calls;
    const auto result = cypherizeSnapshot(snapshot, settings, RecordingCheckpoint{&calls});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind(), kind);
    // The expected UTF-16 result is turned back into the source kind's bytes before comparing, so
    // an eight-bit result is compared as eight-bit bytes.
    EXPECT_EQ(result->text().bytes(), documentBytes(*expected, kind));
    EXPECT_EQ(calls, characterCalls);
    // Positions agree only when every character is one UTF-16 unit, since a surrogate pair counts
    // as two units and shifts every later position.
    if (wide.size() == editor.size()) {
        EXPECT_EQ(calls, editorCalls);
    }
}

struct KindText {
    const char *name;
    std::string bytes;
    TextKind kind;
};

std::string allBytes()
{
    std::string text;
    // Every byte value but zero appears inside a word, between "ab" and "cde", so each is classed
    // between letters; bytes 10 and 13 also act as breaks. That makes 255 groups of six bytes,
    // 1530 bytes in all.
    for (int code = 1; code < 256; ++code) {
        text += "ab";
        text += static_cast<char>(code);
        text += "cde";
    }
    return text;
}

std::vector<KindText> kindTexts()
{
    const std::string prose = "The quick brown fox, eating an apple; Oak trees!";
    // Covers empty text, every mix of breaks, a text ending in a lone CR, high code-page bytes,
    // and words longer than 255 letters. It also covers UTF-8 with accents, CJK, astral and
    // combining characters, the mark kind, and a mark character inside plain UTF-8.
    return {
        {"empty", "", TextKind::EightBit},
        {"prose", prose, TextKind::EightBit},
        {"every break", "ab\r\ncd\nef\rgh\r\r\n\n\rij\n\n\r\rk", TextKind::EightBit},
        {"ends in CR", "Hello\r", TextKind::EightBit},
        {"starts with LF", "\nHello\r\nWorld\n", TextKind::EightBit},
        {"code page",
         "caf\xE9 \x80\x8A\x9A"
         "abc\x81\x9F\xA0"
         "xyz \xFF",
         TextKind::EightBit},
        {"every byte", allBytes(), TextKind::EightBit},
        {"long words", std::string(300, 'b') + " ea" + std::string(100, 'E') + "st\nend",
         TextKind::EightBit},
        {"utf8 accents", "caf\xC3\xA9 na\xC3\xAFve \xC3\xA9t\xC3\xA9\r\n", TextKind::Utf8},
        {"utf8 cjk", "ab\xE4\xB8\xAD\xE6\x96\x87 cd\n\xE4\xB8\xADxy", TextKind::Utf8},
        {"utf8 astral",
         "a\xF0\x9F\x98\x80 bc\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
         "de\rf",
         TextKind::Utf8},
        {"utf8 combining",
         "e\xCC\x81"
         "te cafe\xCC\x81 \xC5\xA0"
         "ab",
         TextKind::Utf8},
        {"utf8 with bom", "apple \xC3\xA9 orange\r\n", TextKind::Utf8WithBom},
        {"utf8 mark inside",
         "\xEF\xBB\xBF"
         "abc \xC3\xA9",
         TextKind::Utf8},
    };
}

// The texts several times over with breaks of every kind, long enough for many 64-byte
// stretches and for runs that end anywhere.
std::string longText(const std::string &seedText, std::size_t size)
{
    std::string text;
    const char *breaks[] = {"\r\n", "\n", "\r", " "};
    // Appends the seed and then a break, cycling through CR LF, LF, CR and a blank, until there
    // are at least size bytes; an empty seed still yields a text of breaks and blanks.
    for (std::size_t round = 0; text.size() < size; ++round) {
        text += seedText;
        text += breaks[round % 4];
    }
    return text;
}

TEST(CypherSnapshot, SameAsTheEditorTextForEveryOptionAndLimit)
{
    // Both int32 extremes, zero and a negative value, small limits, and values around 255 and
    // beyond.
    const std::int32_t limits[] = {INT32_MIN, -1, 0, 1, 2, 3, 254, 255, 1000, INT32_MAX};
    for (const KindText &t : kindTexts()) {
        for (const bool longer : {false, true}) {
            const std::string bytes = longer ? longText(t.bytes, 700) : t.bytes;
            // A piece limit of one gives one byte per piece (one character in UTF-8); bytes.size()
            // + 1 lets a single piece take all the rest of the text.
            for (const std::size_t maxPiece : {std::size_t{1}, std::size_t{7}, bytes.size() + 1}) {
                const TextBuffer buffer = cutIntoPieces(bytes, t.kind, maxPiece, 3);
                // The buffer must hold exactly the document before any run is checked against it.
                ASSERT_EQ(buffer.text().bytes(), bytes);
                for (const std::int32_t limit : limits) {
                    // Bit 0 of options turns on skip and bit 1 turns on keep, so the four values
                    // give every combination.
                    for (const int options : {0, 1, 2, 3}) {
                        SCOPED_TRACE(::testing::Message()
                                     << t.name << (longer ? " long" : "") << " pieces " << maxPiece
                                     << " limit " << limit << " options " << options);
                        expectSameAsEditor(buffer.text(), bytes,
                                           {limit, (options & 1) != 0, (options & 2) != 0});
                    }
                }
            }
        }
    }
}

// Pseudo-random prose with every kind of break, punctuation, accents and wide characters.
std::string randomDocument(std::size_t size, bool utf8, std::uint32_t seed)
{
    // The high bytes \xE9, \x8A and \x9C stay single bytes in an eight-bit document and are
    // swapped for a UTF-8 character from wide in a UTF-8 one. CR and LF appear three times each,
    // so lone and paired breaks both occur.
    const std::vector<std::string> alphabet = {
        "a",  "e",  "i",  "o",  "u",    "y",    "A",    "E", "b", "c", "d",
        "s",  "t",  "B",  "T",  " ",    " ",    " ",    ",", "'", "2", "\r",
        "\n", "\r", "\n", "\r", "\xE9", "\x8A", "\x9C", "k", "r", "n", "m",
    };
    const std::vector<std::string> wide = {"\xC3\xA9", "\xC5\xA0", "\xE4\xB8\xAD",
                                           "\xF0\x9F\x98\x80", "\xCC\x81"};
    std::string text;
    std::uint32_t state = seed;
    while (text.size() < size) {
        state = state * 1664525u + 1013904223u;
        // The two picks past the alphabet add a run of 1 to 80 'q' or 'O', giving long words that
        // cross pieces and limits.
        const std::uint32_t pick = (state >> 8) % (alphabet.size() + 2);
        if (pick < alphabet.size()) {
            const std::string &s = alphabet[pick];
            // pick % wide.size() chooses the substitute: index 26 (\xE9) gives wide[1], 27 gives
            // wide[2] and 28 gives wide[3].
            text += utf8 && static_cast<unsigned char>(s[0]) >= 0x80 ? wide[pick % wide.size()] : s;
        } else {
            text += std::string(1 + (state >> 20) % 80, pick % 2 == 0 ? 'q' : 'O');
        }
    }
    return text;
}

TEST(CypherSnapshot, LongTextsInManyPiecesAgree)
{
    for (const bool utf8 : {false, true}) {
        // Different seeds give two distinct 40000-byte documents, one per kind.
        const std::string bytes = randomDocument(40000, utf8, utf8 ? 5 : 9);
        const TextKind kind = utf8 ? TextKind::Utf8 : TextKind::EightBit;
        // Pieces of up to 3, 100 and 5000 bytes put run boundaries inside words, breaks and UTF-8
        // sequences at many offsets.
        for (const std::size_t maxPiece : {std::size_t{3}, std::size_t{100}, std::size_t{5000}}) {
            const TextBuffer buffer = cutIntoPieces(bytes, kind, maxPiece, 17);
            for (const std::int32_t limit : {0, 1, 3, 254, 255, INT32_MAX}) {
                for (const int options : {0, 1, 2, 3}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "utf8 " << utf8 << " pieces " << maxPiece << " limit " << limit
                                 << " options " << options);
                    expectSameAsEditor(buffer.text(), bytes,
                                       {limit, (options & 1) != 0, (options & 2) != 0});
                }
            }
        }
    }
}

TEST(CypherSnapshot, EightBitBytesAreClassedAsTheCharactersTheEditorShows)
{
    for (int code = 1; code < 256; ++code) {
        SCOPED_TRACE(code);
        const auto byte = static_cast<std::uint8_t>(code);
        // Each byte goes through charOfByte, the character the editor shows, before it is classed;
        // the class must match kCharClass at that byte for every byte but zero.
        EXPECT_EQ(classOf(charOfByte(byte)), static_cast<CharClass>(kCharClass[byte]));
    }
}

TEST(CypherSnapshot, PositionsCountCharactersNotUtf16Units)
{
    // An astral character, a combining mark and a lone LF: the break is the two characters of
    // CR LF, each a checkpoint; the astral character one.
    const TextBuffer buffer = TextBuffer::fromBytes("a\xF0\x9F\x98\x80z e\xCC\x81\nbc\xE4\xB8\xAD");
    ASSERT_EQ(buffer.kind(), TextKind::Utf8);
    EXPECT_EQ(cypherTextLength(buffer.text()), 11u);
    Calls calls;
    const auto result = cypherizeSnapshot(buffer.text(), FixedSettings{1, false, false},
                                          RecordingCheckpoint{&calls});
    EXPECT_EQ(resultBytes(result), "a\xF0\x9F\x98\x80z e\xCC\x81\r\nb\xE4\xB8\xAD");
    // Positions count characters up to and including the non-letter. The astral character is
    // character 1 and calls at 2, the blank at 4, and the combining mark at 6. The CR and LF the
    // break became call at 7 and 8, and the CJK character at 11. z is kept because the astral
    // character ended the word.
    const Calls expected = {{2, 11}, {4, 11}, {6, 11}, {7, 11}, {8, 11}, {11, 11}};
    EXPECT_EQ(calls, expected);
}

TEST(CypherSnapshot, EightBitPositionsCountBytesWithEveryBreakAPair)
{
    const TextBuffer buffer = TextBuffer::fromBytes("Hello, w\x8Arld!\nBye.\r");
    Calls calls;
    const auto result =
        cypherizeSnapshot(buffer.text(), FixedSettings{}, RecordingCheckpoint{&calls});
    // Default settings keep two letters a word. \x8A is a non-letter, so "w" and "rld" are
    // separate words. Each break becomes CR LF and adds one character, so 19 bytes give length 21.
    EXPECT_EQ(resultBytes(result), "He, w\x8Arl!\r\nBy.\r\n");
    const Calls expected = {{6, 21},  {7, 21},  {9, 21},  {13, 21}, {14, 21},
                            {15, 21}, {19, 21}, {20, 21}, {21, 21}};
    EXPECT_EQ(calls, expected);
}

TEST(CypherSnapshot, StoppingAtACheckpointEndsTheRunWithNothing)
{
    struct Case {
        const char *text = nullptr;
        FixedSettings settings;
        std::size_t stopAtCall = 0;
        std::size_t lastPosition = 0;
    };
    const Case cases[] = {
        {"Hello, world!", {}, 1, 6},
        {"Hello, world!", {}, 2, 7},
        {"ab\ncd", {}, 2, 4},             // at the LF of a lone LF's pair
        {"ab\rcd", {}, 2, 4},             // at the LF a lone CR gets
        {"ab cd", {2, true, true}, 2, 3}, // in the second pass
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Two-byte pieces put run boundaries inside each case's text, so the stop is checked
        // across pieces.
        const TextBuffer buffer = cutIntoPieces(c.text, TextKind::EightBit, 2, 1);
        Calls calls;
        const auto result =
            cypherizeSnapshot(buffer.text(), c.settings, RecordingCheckpoint{&calls, c.stopAtCall});
        // A true answer ends the run with no result, and the call count shows that no later call
        // was made.
        EXPECT_FALSE(result.has_value());
        ASSERT_EQ(calls.size(), c.stopAtCall);
        EXPECT_EQ(calls.back().first, c.lastPosition);
    }
}

TEST(CypherSnapshot, SettingsChangedAtACheckpointApplyAtOnce)
{
    struct Case {
        const char *name = nullptr;
        std::size_t atCall = 0;
        FixedSettings before;
        FixedSettings after;
    };
    const Case cases[] = {
        {"limit raised", 1, {2, false, false}, {4, false, false}},
        {"limit lowered mid-stretch", 9, {6, false, false}, {1, false, false}},
        {"limit lowered far in", 700, {3, false, false}, {0, false, false}},
        {"limit beyond the vector's", 40, {2, false, false}, {300, false, false}},
        {"keep first added during skip all", 3, {2, true, false}, {2, true, true}},
        {"skip all dropped during its pass", 5, {2, true, false}, {2, false, false}},
        {"both dropped during keep first", 900, {2, true, true}, {2, false, false}},
        {"options added during the plain pass", 1, {2, false, false}, {2, true, true}},
        {"limit raised in the second pass", 1300, {1, true, true}, {5, true, true}},
    };
    for (const bool utf8 : {false, true}) {
        // One 6000-byte document per kind, cut into pieces of up to 90 bytes, runs under every
        // case.
        const std::string bytes = randomDocument(6000, utf8, 23);
        const TextKind kind = utf8 ? TextKind::Utf8 : TextKind::EightBit;
        const TextBuffer buffer = cutIntoPieces(bytes, kind, 90, 29);
        // Counted in code points, the editor's calls come at the same characters as the run's.
        const std::u32string editor =
            codePoints(documentBytes(editorText(bytes, kind), TextKind::Utf8));
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " utf8 " << utf8);
            // changing builds a fresh checkpoint bound to one LiveSettings. The editor run and the
            // snapshot run therefore each count their own calls from zero and switch their own
            // settings at call atCall.
            const auto changing = [&c](LiveSettings &settings) {
                return [&settings, &c, calls = std::size_t{0}](std::size_t, std::size_t) mutable {
                    if (++calls == c.atCall) {
                        settings.values = c.after;
                    }
                    return false;
                };
            };
            LiveSettings editorSettings{c.before};
            const auto expected =
                cypherize(std::u32string_view(editor), editorSettings, changing(editorSettings));
            ASSERT_TRUE(expected.has_value());
            LiveSettings settings{c.before};
            const auto result = cypherizeSnapshot(buffer.text(), settings, changing(settings));
            ASSERT_TRUE(result.has_value());
            // The code-point result is turned into UTF-16 and then into the source kind's bytes to
            // compare with the snapshot's.
            EXPECT_EQ(result->text().bytes(), documentBytes(utf16Of(*expected), kind));
        }
    }
}

// A checkpoint like the editor's: it does something only at every (quiet + 1)th call, says how
// many calls until then it will answer false, and lets the run take those in bulk.  At its
// changeAt-th real call it changes the settings, as events run there can.
struct QuietCheckpoint {
    std::size_t quiet = 0;
    Calls *calls = nullptr;
    LiveSettings *settings = nullptr;
    std::size_t changeAt = 0;
    FixedSettings after;
    // Set from quiet when the checkpoint is built: the first quiet calls only count down, and the
    // (quiet + 1)th is recorded.
    std::size_t left = quiet;
    // Counts calls the run took through skipCalls instead of calling.
    std::size_t skipped = 0;
    bool operator()(std::size_t position, std::size_t length)
    {
        if (left > 0) {
            --left;
            return false;
        }
        // A real call: it is recorded and the count-down restarts; at the changeAt-th real call
        // the live settings switch.
        calls->emplace_back(position, length);
        left = quiet;
        if (calls->size() == changeAt) {
            settings->values = after;
        }
        return false;
    }
    // How many upcoming calls will answer false with no effect; the run may skip up to this many.
    std::size_t quietCalls() const { return left; }
    void skipCalls(std::size_t count)
    {
        // count must not exceed quietCalls(), since left is unsigned and would wrap.
        left -= count;
        skipped += count;
    }
};

// Pieces shorter than the run's widening chunk and longer; quiet spans up to the editor's.
std::vector<std::pair<std::size_t, std::size_t>> quietCases()
{
    // Two piece limits times six quiet spans, twelve cases.
    std::vector<std::pair<std::size_t, std::size_t>> cases;
    for (const std::size_t maxPiece : {700, 20000}) {
        for (const std::size_t quiet : {0, 1, 5, 63, 64, 1023}) {
            cases.emplace_back(maxPiece, quiet);
        }
    }
    return cases;
}

TEST(CypherSnapshot, AQuietCheckpointSeesTheCallsItWouldHaveAnswered)
{
    for (const bool utf8 : {false, true}) {
        const std::string loose = randomDocument(30000, utf8, utf8 ? 41 : 43);
        const TextKind kind = utf8 ? TextKind::Utf8 : TextKind::EightBit;
        // With lone breaks the run widens them on the way, a few KiB at a time; with pairs only
        // it reads in place.
        for (const std::string &bytes : {loose, withPairedBreaks(loose)}) {
            for (const auto &entry : quietCases()) {
                const std::size_t maxPiece = entry.first;
                const std::size_t quiet = entry.second;
                const TextBuffer buffer = cutIntoPieces(bytes, kind, maxPiece, 47);
                SCOPED_TRACE(::testing::Message()
                             << "utf8 " << utf8 << " paired " << (bytes != loose) << " pieces "
                             << maxPiece << " quiet " << quiet);
                const FixedSettings before{2, false, true};
                const FixedSettings after{1, true, true};
                // The same run with a call at every non-letter, the settings changed at the call
                // the quiet checkpoint makes its third real one.
                Calls all;
                LiveSettings everySettings{before};
                // Real calls are calls quiet + 1, 2(quiet + 1) and so on of all calls. The third
                // real one is therefore call 3(quiet + 1), and changing the settings there lets
                // the run that makes every call predict the quiet one.
                const auto every = [&](std::size_t position, std::size_t length) {
                    all.emplace_back(position, length);
                    if (all.size() == 3 * (quiet + 1)) {
                        everySettings.values = after;
                    }
                    return false;
                };
                const auto expected = cypherizeSnapshot(buffer.text(), everySettings, every);
                Calls real;
                LiveSettings settings{before};
                QuietCheckpoint checkpoint{quiet, &real, &settings, 3, after};
                const auto result = cypherizeSnapshot(buffer.text(), settings, checkpoint);
                ASSERT_TRUE(expected.has_value() && result.has_value());
                EXPECT_EQ(result->text().bytes(), expected->text().bytes());
                Calls answered;
                // Starting at index quiet and stepping by quiet + 1: with quiet 5, indices 5, 11
                // and 17, the calls the quiet checkpoint records.
                for (std::size_t i = quiet; i < all.size(); i += quiet + 1) {
                    answered.push_back(all[i]);
                }
                EXPECT_EQ(real, answered);
                // With long quiet spans most calls must go through skipCalls; the bar is more than
                // half of all calls.
                if (quiet >= 64) {
                    EXPECT_GT(checkpoint.skipped, all.size() / 2) << "the calls were not skipped";
                }
            }
        }
    }
}

TEST(CypherSnapshot, ResultKeepsTheSourceKindWhateverItsBytesLookLike)
{
    struct Case {
        const char *name;
        std::string bytes;
        TextKind kind;
        FixedSettings settings;
        std::string expected;
    };
    const Case cases[] = {
        // With the letters gone, the two bytes around them read as one UTF-8 character.
        {"8-bit looking like UTF-8",
         "\xC3xy\xA9",
         TextKind::EightBit,
         {0, false, false},
         "\xC3\xA9"},
        {"UTF-8 with its mark",
         "ab \xC3\xA9",
         TextKind::Utf8WithBom,
         {1, false, false},
         "a \xC3\xA9"},
        {"UTF-8 starting with a mark character",
         "\xEF\xBB\xBFxy \xC3\xA9",
         TextKind::Utf8,
         {1, false, false},
         "\xEF\xBB\xBFx \xC3\xA9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TextBuffer buffer = cutIntoPieces(c.bytes, c.kind, 100, 1);
        const auto result = cypherizeSnapshot(buffer.text(), c.settings, NoCheckpoint{});
        ASSERT_TRUE(result.has_value());
        // The result keeps the source kind even when its bytes would read as another. The
        // eight-bit C3 A9 stays eight-bit, and plain UTF-8 starting with EF BB BF stays Utf8, with
        // those bytes kept as a non-letter.
        EXPECT_EQ(result->kind(), c.kind);
        EXPECT_EQ(result->text().bytes(), c.expected);
    }
}

TEST(CypherSnapshot, EditsAfterTheSnapshotDoNotReachTheRun)
{
    TextBuffer buffer = TextBuffer::fromBytes("apple orange\r\n");
    const TextSnapshot snapshot = buffer.snapshot();
    buffer.insert(0, "zzz ");
    buffer.erase(buffer.text().size() - 2, 2);
    // The snapshot was taken before the insert and before the final CR LF was erased, so the run
    // sees "apple orange\r\n" as it was, two letters a word.
    const auto result = cypherizeSnapshot(snapshot, FixedSettings{}, NoCheckpoint{});
    EXPECT_EQ(resultBytes(result), "ap or\r\n");
}

} // namespace
} // namespace ordelo::core
