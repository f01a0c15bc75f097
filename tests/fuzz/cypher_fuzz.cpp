// The abbreviation, whole and streamed in pieces of random sizes, for every option and letter
// limit, against the rules applied one character at a time as written here.
#include "core/cypher.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using ordelo::core::CypherPass;

struct Settings {
    std::int32_t limit = 2;
    bool skipAll = false;
    bool keepFirst = false;
};

// The checkpoints of a run: how many, the first few (position, length) in order, and a digest
// of them all, so that a long text needs no list of every call.
struct CheckpointLog {
    static constexpr std::size_t kListed = 64;
    std::size_t count = 0;
    std::uint64_t digest = 0;
    std::vector<std::pair<std::size_t, std::size_t>> first;

    void add(std::size_t position, std::size_t length)
    {
        ++count;
        digest = ((digest ^ position) * 0x100000001B3u) ^ length;
        if (first.size() < kListed) {
            first.emplace_back(position, length);
        }
    }

    bool operator==(const CheckpointLog &) const = default;
};

// What the rules give: the result, the checkpoints, and the count of letters kept since the
// last non-letter.
template <class Char> struct ModelRun {
    std::basic_string<Char> result;
    CheckpointLog checkpoints;
    std::int32_t kept = 0;
};

template <class Char> bool isLetter(Char c)
{
    return (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z'));
}

template <class Char> bool isVowel(Char c)
{
    for (const char vowel : std::string_view("AEIOUaeiou")) {
        if (c == Char(vowel)) {
            return true;
        }
    }
    return false;
}

// One pass over source[begin, end), the count running on in run.kept.
template <class Char>
void modelPass(CypherPass pass, std::basic_string_view<Char> source, std::size_t begin,
               std::size_t end, std::int32_t limit, ModelRun<Char> &run)
{
    for (std::size_t i = begin; i < end; ++i) {
        const Char c = source[i];
        if (!isLetter(c)) {
            run.result += c;
            run.kept = 0;
            run.checkpoints.add(i + 1, source.size());
            continue;
        }
        bool keep = run.kept < limit;
        if (pass == CypherPass::SkipAll) {
            keep = keep && !isVowel(c);
        } else if (pass == CypherPass::KeepFirst) {
            keep = keep && (!isVowel(c) || run.kept == 0);
        }
        if (keep) {
            run.result += c;
            ++run.kept;
        }
    }
}

// The passes in the order the options ask for them.
std::vector<CypherPass> modelPasses(const Settings &settings)
{
    std::vector<CypherPass> passes;
    if (settings.skipAll) {
        passes.push_back(CypherPass::SkipAll);
    }
    if (settings.keepFirst) {
        passes.push_back(CypherPass::KeepFirst);
    }
    if (passes.empty()) {
        passes.push_back(CypherPass::Plain);
    }
    return passes;
}

template <class Char>
ModelRun<Char> modelWhole(std::basic_string_view<Char> source, const Settings &settings)
{
    ModelRun<Char> run;
    for (const CypherPass pass : modelPasses(settings)) {
        modelPass(pass, source, 0, source.size(), settings.limit, run);
    }
    return run;
}

// The whole text at once, with a checkpoint that records every call and asks to stop at the
// call numbered stopAt (never when that is 0).
template <class Char>
void checkWhole(std::basic_string_view<Char> source, const Settings &settings, std::size_t stopAt)
{
    const ModelRun<Char> expected = modelWhole(source, settings);
    CheckpointLog calls;
    const auto checkpoint = [&](std::size_t position, std::size_t length) {
        calls.add(position, length);
        return calls.count == stopAt;
    };
    const ordelo::core::FixedSettings fixed{settings.limit, settings.skipAll, settings.keepFirst};
    const auto result = ordelo::core::cypherize(source, fixed, checkpoint);
    if (stopAt > 0 && stopAt <= expected.checkpoints.count) {
        FUZZ_CHECK(!result.has_value());
        FUZZ_CHECK(calls.count == stopAt);
        FUZZ_CHECK(
            std::equal(calls.first.begin(), calls.first.end(), expected.checkpoints.first.begin()));
    } else {
        FUZZ_CHECK(result.has_value());
        FUZZ_CHECK(*result == expected.result);
        FUZZ_CHECK(calls == expected.checkpoints);
    }
}

// A small generator of piece sizes, seeded from the input so that a finding replays.
class Pieces final {
public:
    explicit Pieces(std::uint64_t seed) : m_state(seed) {}

    // Mostly short pieces, around the vector path's sixteen bytes, now and then a long one.
    std::size_t next(std::size_t left)
    {
        const std::uint64_t r = step();
        std::size_t size = 0;
        switch (r % 4) {
        case 0:
            size = r >> 8 & 0x3;
            break;
        case 1:
            size = 14 + (r >> 8) % 5;
            break;
        case 2:
            size = (r >> 8) % 100;
            break;
        default:
            size = (r >> 8) % 5000;
            break;
        }
        return std::min(size, left);
    }

    bool inPlace() { return (step() & 1) != 0; }

private:
    // SplitMix64.
    std::uint64_t step()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

    std::uint64_t m_state;
};

// The text fed piece by piece through every pass, written in place or into a buffer of the
// piece's size; the count is checked after every piece.
void checkStream(std::string_view source, const Settings &settings, Pieces &pieces)
{
    const std::vector<CypherPass> passes = modelPasses(settings);
    const ordelo::core::CypherPasses streamPasses =
        ordelo::core::cypherPasses(settings.skipAll, settings.keepFirst);
    FUZZ_CHECK(streamPasses.count == passes.size());
    ordelo::core::CypherStream stream(settings.limit);
    ModelRun<char> expected;
    std::string result;
    for (std::size_t p = 0; p < passes.size(); ++p) {
        FUZZ_CHECK(streamPasses.pass[p] == passes[p]);
        std::size_t at = 0;
        do {
            const std::size_t size = pieces.next(source.size() - at);
            // Exactly the piece's room, so that a write past it is a sanitizer report.
            std::vector<char> in(source.begin() + at, source.begin() + at + size);
            std::vector<char> separate(size);
            char *const out = pieces.inPlace() ? in.data() : separate.data();
            const std::size_t written = stream.feed(passes[p], in.data(), size, out);
            FUZZ_CHECK(written <= size);
            result.append(out, written);
            modelPass(passes[p], source, at, at + size, settings.limit, expected);
            FUZZ_CHECK(stream.keptCount() == expected.kept);
            at += size;
        } while (at < source.size());
    }
    FUZZ_CHECK(result == expected.result);
}

std::int32_t limitOf(FuzzedDataProvider &input)
{
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return input.ConsumeIntegral<std::int32_t>();
    case 1:
        // Both sides of the byte-wide counts of the vector path.
        return input.ConsumeIntegralInRange(250, 260);
    case 2:
        return input.PickValueInArray({std::numeric_limits<std::int32_t>::min(), -1, 0,
                                       std::numeric_limits<std::int32_t>::max()});
    default:
        return input.ConsumeIntegralInRange(-3, 20);
    }
}

// Units past the 8-bit range whose low byte is a letter must stay non-letters.
std::u16string widened(std::string_view text)
{
    std::u16string wide;
    for (const char byte : text) {
        const auto code = static_cast<std::uint8_t>(byte);
        wide += static_cast<char16_t>(code < 0x80 ? code : (code & 0x7F) | (code & 0xF0) << 4);
    }
    return wide;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    Settings settings;
    settings.skipAll = input.ConsumeBool();
    settings.keepFirst = input.ConsumeBool();
    settings.limit = limitOf(input);
    const auto stopAt = input.ConsumeIntegralInRange<std::size_t>(0, CheckpointLog::kListed);
    const auto wide = input.ConsumeBool();
    Pieces pieces(input.ConsumeIntegral<std::uint64_t>());
    // Now and then the whole text follows a long run of one byte, so that its own bytes meet the
    // edge of the transform's 64 KiB blocks; the stream has no such blocks.
    std::string whole;
    if (input.ConsumeIntegralInRange(0, 31) == 31) {
        const auto fill = input.ConsumeIntegral<char>();
        whole.assign(65536 - input.ConsumeIntegralInRange<std::size_t>(0, 40), fill);
    }
    const std::string source = input.ConsumeRemainingBytesAsString();
    whole += source;

    if (wide) {
        const std::u16string text = widened(whole);
        checkWhole(std::u16string_view(text), settings, stopAt);
    } else {
        checkWhole(std::string_view(whole), settings, stopAt);
    }
    checkStream(source, settings, pieces);
    return 0;
}
