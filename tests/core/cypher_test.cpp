/*
 * Checks cypherize, which keeps at most a set number of letters of each word, over 8-bit and
 * 16-bit text. It is compared with a shared case table and with modelCypher, which applies the
 * rules one character at a time. Other tests pin down the character classes, where the checkpoint
 * is called, what stopping does, and how settings changed at a checkpoint take effect.
 * CypherStream, fed pass by pass in pieces as cypherPasses lists them, must give the same results
 * for every piece size.
 */
#include "core/cypher.h"
#include "cypher_cases.h"
#include "cypher_checkpoints.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace ordelo::core {
namespace {

using test::CypherCase;
using test::LiveSettings;
using test::RecordingCheckpoint;
using test::widen;

template <class Char> std::basic_string<Char> textOf(const std::string &text)
{
    // Eight-bit tests use the table text as is; wider characters go through widen.
    if constexpr (sizeof(Char) == 1) {
        return text;
    } else {
        return widen(text);
    }
}

class CypherTable : public ::testing::TestWithParam<CypherCase> {};

template <class Char> void expectTableCase(const CypherCase &c)
{
    const std::basic_string<Char> text = textOf<Char>(c.text);
    // NoCheckpoint never stops the run, so a result must always come back.
    const auto result = cypherize(std::basic_string_view<Char>(text),
                                  FixedSettings{c.limit, c.skipAll, c.keepFirst}, NoCheckpoint{});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, textOf<Char>(c.expected));
}

TEST_P(CypherTable, AbbreviatesEightBitText)
{
    expectTableCase<char>(GetParam());
}

TEST_P(CypherTable, AbbreviatesSixteenBitText)
{
    expectTableCase<char16_t>(GetParam());
}

TEST_P(CypherTable, SameResultWithACheckpointThatNeverStops)
{
    const CypherCase &c = GetParam();
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    const auto result =
        cypherize(std::string_view(c.text), FixedSettings{c.limit, c.skipAll, c.keepFirst},
                  RecordingCheckpoint{&calls});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Words, CypherTable, ::testing::ValuesIn(test::cypherCases()));

TEST(CypherClasses, OnlyTheAsciiLettersAreLetters)
{
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        // Only A to Z and a to z are letters; AEIOU in either case are vowels and y is a
        // consonant. Every other byte, high ones included, is a non-letter, in kCharClass and in
        // classOf for char and char16_t alike.
        const bool upper = code >= 'A' && code <= 'Z';
        const bool lower = code >= 'a' && code <= 'z';
        const std::string vowels = "AEIOUaeiou";
        CharClass expected = NonLetter;
        if (upper || lower) {
            expected =
                vowels.find(static_cast<char>(code)) != std::string::npos ? Vowel : Consonant;
        }
        EXPECT_EQ(kCharClass[code], expected);
        EXPECT_EQ(classOf(static_cast<char>(code)), expected);
        EXPECT_EQ(classOf(static_cast<char16_t>(code)), expected);
    }
}

TEST(CypherClasses, WideCharactersAreNonLettersWhateverTheirLowByte)
{
    // U+0141, U+0162 and U+4E61 end in the bytes of 'A', 'b' and 'a'.
    for (const char16_t c : {u'\u0141', u'\u0162', u'\u4E61', u'\u0160', u'\uFFFF'}) {
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_EQ(classOf(c), NonLetter);
    }
}

template <class Char> void expectHelloCheckpoints()
{
    // The comma is character 5 and calls at 6, and the blank calls at 7. Then '!' calls at 13, CR
    // and LF at 14 and 15, and the final '.' at 19, equal to the length. A CR LF already in the
    // text is kept as given.
    const std::basic_string<Char> text = textOf<Char>("Hello, world!\r\nBye.");
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    const auto result =
        cypherize(std::basic_string_view<Char>(text), FixedSettings{}, RecordingCheckpoint{&calls});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, textOf<Char>("He, wo!\r\nBy."));
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {
        {6, 19}, {7, 19}, {13, 19}, {14, 19}, {15, 19}, {19, 19}};
    EXPECT_EQ(calls, expected);
}

TEST(CypherCheckpoint, CalledAtEveryNonLetterWithPositionAndLength)
{
    expectHelloCheckpoints<char>();
    expectHelloCheckpoints<char16_t>();
}

TEST(CypherCheckpoint, NotCalledWithoutNonLetters)
{
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    const auto result =
        cypherize(std::string_view("abc"), FixedSettings{}, RecordingCheckpoint{&calls});
    // Default settings keep two letters, so "abc" becomes "ab"; with no non-letter the checkpoint
    // is never called, not even at the end.
    EXPECT_EQ(result, std::optional<std::string>("ab"));
    EXPECT_TRUE(calls.empty());
}

TEST(CypherCheckpoint, CalledOncePerPassAtEachNonLetter)
{
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    const auto result = cypherize(std::string_view("ab cd."), FixedSettings{2, true, true},
                                  RecordingCheckpoint{&calls});
    // With both options, the skip pass keeps consonants ("b", "cd") and the keep-first pass then
    // keeps a word's first letter whatever its class ("ab"). The outputs are joined, and positions
    // start again from 3 in the second pass.
    EXPECT_EQ(result, std::optional<std::string>("b cd.ab cd."));
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {
        {3, 6}, {6, 6}, {3, 6}, {6, 6}};
    EXPECT_EQ(calls, expected);
}

TEST(CypherCheckpoint, StoppingDiscardsTheResultAndEndsTheRun)
{
    struct Case {
        const char *text = nullptr;
        FixedSettings settings;
        std::size_t stopAtCall = 0;
        std::size_t lastPosition = 0;
    };
    const Case cases[] = {
        {"Hello, world!", {}, 2, 7},
        {"Hello, world!", {}, 1, 6},
        {"ab cd", {2, true, true}, 2, 3}, // the stop comes in the second pass
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::pair<std::size_t, std::size_t>> calls;
        const auto result = cypherize(std::string_view(c.text), c.settings,
                                      RecordingCheckpoint{&calls, c.stopAtCall});
        // Stopping gives no result, and the call count shows that no call followed the stop.
        EXPECT_FALSE(result.has_value());
        ASSERT_EQ(calls.size(), c.stopAtCall);
        EXPECT_EQ(calls.back().first, c.lastPosition);
    }
}

TEST(CypherCheckpoint, WideCharactersAreNonLettersPassedThrough)
{
    const std::u16string text = u"ab\u0160cd\u4E2D\u0141\u0162xy";
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    const auto result = cypherize(std::u16string_view(text), FixedSettings{1, false, false},
                                  RecordingCheckpoint{&calls});
    // With limit 1, every character above ASCII is a non-letter that is passed through and ends
    // the word. Š at index 2 calls at 3 and ends "ab", so "c" is kept and "d" dropped.
    EXPECT_EQ(result, std::optional<std::u16string>(u"a\u0160c\u4E2D\u0141\u0162x"));
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {
        {3, 10}, {6, 10}, {7, 10}, {8, 10}};
    EXPECT_EQ(calls, expected);
}

// Settings the checkpoint may change while the transform runs, as the editor's can.
TEST(CypherLiveSettings, ChangesMadeAtACheckpointApplyFromThenOn)
{
    struct Case {
        const char *name = nullptr;
        const char *text = nullptr;
        FixedSettings before;
        std::size_t atCall = 0;
        FixedSettings after;
        const char *expected = nullptr;
    };
    // The passes are chosen in order (skip, keep first, plain), each from the settings in force
    // when the one before ends, and the kept count carries across. In "skip all dropped during its
    // pass" the skip pass gives "b cd"; a plain pass then starts with two letters counted from
    // "cd", so "ab" is dropped and " cd" added.
    const Case cases[] = {
        {"limit raised",
         "abcdef abcdef abcdef",
         {2, false, false},
         1,
         {4, false, false},
         "ab abcd abcd"},
        {"limit lowered late", "abc abc abc", {3, false, false}, 2, {1, false, false}, "abc abc a"},
        {"keep first added during skip all",
         "eat an egg",
         {2, true, false},
         1,
         {2, true, true},
         "t n gg an eg"},
        {"skip all dropped during its pass",
         "ab cd",
         {2, true, false},
         1,
         {2, false, false},
         "b cd cd"},
        {"keep first dropped during its pass",
         "ab cd",
         {2, false, true},
         1,
         {2, false, false},
         "ab cd cd"},
        {"options added during the plain pass",
         "ab cd",
         {2, false, false},
         1,
         {2, true, true},
         "ab cd"},
        {"skip all added during keep first",
         "ab cd",
         {2, false, true},
         1,
         {2, true, true},
         "ab cd"},
        {"limit raised during the second pass",
         "ab cd",
         {1, true, true},
         2,
         {5, true, true},
         "b c cd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LiveSettings settings{c.before};
        std::size_t calls = 0;
        // The lambda changes the shared LiveSettings in place at call atCall, and the run follows
        // them from then on.
        auto checkpoint = [&](std::size_t, std::size_t) {
            if (++calls == c.atCall) {
                settings.values = c.after;
            }
            return false;
        };
        const auto result = cypherize(std::string_view(c.text), settings, checkpoint);
        EXPECT_EQ(result, std::optional<std::string>(c.expected));
    }
}

TEST(CypherLongText, WordsAcrossLargeOffsetsKeepTheirCount)
{
    // Words placed around multiples of 64 Ki characters, where the result may grow.
    for (const std::size_t offset : {65534u, 65535u, 65536u, 131071u, 200000u}) {
        SCOPED_TRACE(offset);
        const std::string text = std::string(offset, ' ') + "abcdef ghij";
        const auto result =
            cypherize(std::string_view(text), FixedSettings{3, false, false}, NoCheckpoint{});
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, std::string(offset, ' ') + "abc ghi");
    }
}

// The rules written out one character at a time, as an independent model for long texts.
template <class Char>
std::basic_string<Char> modelCypher(const std::basic_string<Char> &text, FixedSettings settings)
{
    std::basic_string<Char> result;
    // kept is shared by the passes and reset at each non-letter, so a second pass starts with the
    // count the first left. A limit of zero or below keeps no letters.
    std::int32_t kept = 0;
    auto pass = [&](auto wants) {
        for (const Char c : text) {
            const CharClass cls = classOf(c);
            if (cls == NonLetter) {
                result.push_back(c);
                kept = 0;
            } else if (wants(cls) && kept < settings.limit) {
                result.push_back(c);
                ++kept;
            }
        }
    };
    // Keep first follows skip when both are set, and the plain pass runs only when neither is.
    if (settings.skip) {
        pass([](CharClass cls) { return cls == Consonant; });
    }
    if (settings.keep) {
        // A letter is kept in this pass if it is a consonant, or if no letter of its word has been
        // kept yet, provided the count is within the limit.
        pass([&](CharClass cls) { return cls == Consonant || kept == 0; });
    }
    if (!settings.skip && !settings.keep) {
        pass([](CharClass) { return true; });
    }
    return result;
}

// Pseudo-random text of words, blanks, punctuation, line breaks and high codes.
template <class Char> std::basic_string<Char> randomText(std::size_t size, std::uint32_t seed)
{
    const std::u16string alphabet =
        u"aeiouyAEIOUYbcdfghklmnprstzBCDFT   ,.'\r\n2\u00E9\u0160\u4E2D";
    std::basic_string<Char> text;
    std::uint32_t state = seed;
    while (text.size() < size) {
        state = state * 1664525u + 1013904223u;
        const char16_t c = alphabet[(state >> 8) % alphabet.size()];
        // For one-byte text, characters above 255 become 0x80 plus their low seven bits: U+0160
        // gives 0xE0 and U+4E2D gives 0xAD, while U+00E9 stays 0xE9.
        if (sizeof(Char) == 1 && c > 255) {
            text.push_back(static_cast<Char>(0x80 + (c & 0x7F)));
        } else {
            text.push_back(static_cast<Char>(c));
        }
    }
    return text;
}

template <class Char> void expectModelAgrees()
{
    const std::basic_string<Char> text = randomText<Char>(300000, 7);
    for (const std::int32_t limit : {INT32_MIN, -1, 0, 1, 2, 3, 7, INT32_MAX}) {
        for (const int options : {0, 1, 2, 3}) {
            const FixedSettings settings{limit, (options & 1) != 0, (options & 2) != 0};
            SCOPED_TRACE(::testing::Message() << "limit " << limit << " options " << options);
            const auto result =
                cypherize(std::basic_string_view<Char>(text), settings, NoCheckpoint{});
            ASSERT_TRUE(result.has_value());
            // EXPECT_TRUE on == rather than EXPECT_EQ keeps a failure from printing two
            // 300000-character strings.
            EXPECT_TRUE(*result == modelCypher(text, settings));
        }
    }
}

TEST(CypherLongText, AgreesWithTheRulesOneCharacterAtATime)
{
    expectModelAgrees<char>();
    expectModelAgrees<char16_t>();
}

// The transform fed in pieces of chunk bytes, one pass after the other, as a filter reads.
std::string streamCypher(const std::string &text, FixedSettings settings, std::size_t chunk)
{
    // One stream keeps its state through every piece and both passes, so a word split across
    // pieces, or the count left at the end of the first pass, goes on where it stopped.
    CypherStream stream(settings.limit);
    const CypherPasses passes = cypherPasses(settings.skip, settings.keep);
    std::string result;
    std::string buffer;
    for (std::size_t p = 0; p < passes.count; ++p) {
        for (std::size_t begin = 0; begin < text.size(); begin += chunk) {
            // The last piece takes whatever is left, which can be shorter than chunk.
            buffer.assign(text, begin, chunk);
            // In place, as the filter does it.
            const std::size_t written =
                stream.feed(passes.pass[p], buffer.data(), buffer.size(), buffer.data());
            result.append(buffer, 0, written);
        }
    }
    return result;
}

TEST(CypherStreamPasses, FollowTheOptions)
{
    struct Case {
        bool skip;
        bool keep;
        std::vector<CypherPass> passes;
    };
    const Case cases[] = {
        {false, false, {CypherPass::Plain}},
        {true, false, {CypherPass::SkipAll}},
        {false, true, {CypherPass::KeepFirst}},
        {true, true, {CypherPass::SkipAll, CypherPass::KeepFirst}},
    };
    for (const Case &c : cases) {
        const CypherPasses passes = cypherPasses(c.skip, c.keep);
        // count says how many entries of pass are used; with both options SkipAll comes before
        // KeepFirst.
        EXPECT_EQ(std::vector<CypherPass>(passes.pass.begin(), passes.pass.begin() + passes.count),
                  c.passes);
    }
}

TEST(CypherStream, EveryPieceSizeGivesTheTableResult)
{
    for (const CypherCase &c : test::cypherCases()) {
        SCOPED_TRACE(::testing::PrintToString(c));
        const FixedSettings settings{c.limit, c.skipAll, c.keepFirst};
        // Letting chunk reach size + 1 includes a single piece larger than the text.
        for (std::size_t chunk = 1; chunk <= c.text.size() + 1; ++chunk) {
            SCOPED_TRACE(chunk);
            EXPECT_EQ(streamCypher(c.text, settings, chunk), c.expected);
        }
    }
}

TEST(CypherStream, EveryPieceSizeAgreesWithTheWholeTextTransform)
{
    // The table's texts in one, several times over: long enough for the sixteen-byte blocks,
    // with words running across every block and piece boundary.
    std::string text;
    for (int round = 0; round < 3; ++round) {
        for (const CypherCase &c : test::cypherCases()) {
            // Round 1 joins the texts with no breaks, so words of neighbouring cases run together.
            text += c.text + (round == 1 ? "" : "\r\n");
        }
    }
    // A 300-letter word, then one of 45 letters after a vowel-led start, to test the limits around
    // 255.
    text += std::string(300, 'b') + "ea" + std::string(40, 'E') + "ast";
    for (const std::int32_t limit : {-1, 0, 1, 2, 5, 254, 255, 300}) {
        for (const int options : {0, 1, 2, 3}) {
            const FixedSettings settings{limit, (options & 1) != 0, (options & 2) != 0};
            SCOPED_TRACE(::testing::Message() << "limit " << limit << " options " << options);
            const auto whole = cypherize(std::string_view(text), settings, NoCheckpoint{});
            for (std::size_t chunk = 1; chunk <= text.size(); ++chunk) {
                // ASSERT stops at the first piece size that differs and names it.
                ASSERT_EQ(streamCypher(text, settings, chunk), *whole) << "pieces of " << chunk;
            }
        }
    }
}

TEST(CypherStream, LongTextsAgreeWithTheRules)
{
    // The text ends inside a 1002-letter word, so the first pass ends mid-word.
    const std::string text = randomText<char>(300000, 11) + std::string(1000, 'k') + "oa";
    for (const std::int32_t limit : {INT32_MIN, -1, 0, 1, 2, 3, 7, 253, 254, 255, INT32_MAX}) {
        for (const int options : {0, 1, 2, 3}) {
            const FixedSettings settings{limit, (options & 1) != 0, (options & 2) != 0};
            SCOPED_TRACE(::testing::Message() << "limit " << limit << " options " << options);
            const std::string expected = modelCypher(text, settings);
            // Pieces of 16 bytes, of 4099 bytes and of the whole text.
            for (const std::size_t chunk : {std::size_t{16}, std::size_t{4099}, text.size()}) {
                EXPECT_TRUE(streamCypher(text, settings, chunk) == expected) << chunk;
            }
        }
    }
}

TEST(CypherStream, CountCarriesIntoTheSecondPass)
{
    // Skip All ends on "fx" with two letters kept, so Keep First keeps nothing of "The".
    CypherStream stream(2);
    std::string text = "The quick brown fox";
    std::string out(text.size(), '\0');
    // feed writes into out and returns the count, which sizes out; out is grown back to the text's
    // size before the second pass so feed has room for a whole input.
    out.resize(stream.feed(CypherPass::SkipAll, text.data(), text.size(), out.data()));
    EXPECT_EQ(out, "Th qc br fx");
    EXPECT_EQ(stream.keptCount(), 2);
    out.resize(text.size());
    out.resize(stream.feed(CypherPass::KeepFirst, text.data(), text.size(), out.data()));
    EXPECT_EQ(out, " qc br fx");
}

} // namespace
} // namespace ordelo::core
