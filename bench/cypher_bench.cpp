/*
 * Benchmarks the Cypher abbreviation transform over English prose in 8-bit and 16-bit widths,
 * beside two plain copies of the same text as a floor, and the filter's way of abbreviating
 * fixed-size pieces in place. The prose is built on first use and shared by every benchmark; a
 * smoke run shrinks it to 64 KiB. Each transform benchmark checks its last result against the
 * filter's output, which streamed computes once per skip/keep pair and keeps. A mismatch is
 * reported through SkipWithError, so runCheckedBenchmarks makes the program fail.
 */
#include "bench_smoke.h"
#include "checked_run.h"
#include "core/cypher.h"
#include "english_text.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using ordelo::core::FixedSettings;
using ordelo::core::NoCheckpoint;

// 50 MiB in a full run; benchBytes cuts it to 64 KiB in a smoke run.
constexpr std::size_t kTextSize = std::size_t{50} << 20;
const std::string &text8()
{
    static const std::string text =
        ordelo::bench::englishText(ordelo::bench::benchBytes(kTextSize));
    return text;
}

const std::u16string &text16()
{
    // Each ASCII byte becomes one UTF-16 unit, so both widths hold the same characters and a
    // width's result can be compared with the widened 8-bit one.
    static const std::u16string text(text8().begin(), text8().end());
    return text;
}

// Picks the text by the character's size, so every template benchmark runs on the same prose in
// either width.
template <class Char> const std::basic_string<Char> &textOf()
{
    if constexpr (sizeof(Char) == 1) {
        return text8();
    } else {
        return text16();
    }
}

// The 8-bit text abbreviated by the filter's piece-by-piece transform: the whole-text transform
// must give the same, in either width.
const std::string &streamed(bool skipAll, bool keepFirst);

// The expected text of a width, from the 8-bit one (the prose is ASCII).
template <class Char> std::basic_string<Char> widened(const std::string &text)
{
    return std::basic_string<Char>(text.begin(), text.end());
}

template <class Char> void setBytes(benchmark::State &state)
{
    // Counts bytes, not characters: a 50 MiB text in char16_t counts 100 MiB for each iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(textOf<Char>().size() * sizeof(Char)));
}

template <class Char> void BM_Copy(benchmark::State &state)
{
    const std::basic_string<Char> &text = textOf<Char>();
    for (auto _ : state) {
        std::basic_string<Char> copy = text;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    setBytes<Char>(state);
}

template <class Char> void BM_AppendCopy(benchmark::State &state)
{
    const std::basic_string<Char> &text = textOf<Char>();
    std::basic_string<Char> copy;
    for (auto _ : state) {
        // Each round starts from an empty string, so the reserve and every push_back fall inside
        // the timed loop.
        copy = std::basic_string<Char>();
        copy.reserve(text.size());
        for (const Char c : text) {
            copy.push_back(c);
        }
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    // Checked once, after timing, so the comparison adds no time to the measured rounds.
    if (copy != text) {
        state.SkipWithError("the copy differs from the text");
    }
    setBytes<Char>(state);
}

template <class Char> void runCypher(benchmark::State &state, FixedSettings settings, bool counting)
{
    const std::basic_string_view<Char> text = textOf<Char>();
    std::size_t checkpoints = 0;
    // Counts every checkpoint call and returns false each time; the count only proves the counting
    // runs reached the checkpoint.
    auto counter = [&checkpoints](std::size_t, std::size_t) {
        ++checkpoints;
        return false;
    };
    // Stays empty if the transform gave no result; the check after the loop treats that as a
    // failure.
    std::optional<std::basic_string<Char>> result;
    for (auto _ : state) {
        result = counting ? ordelo::core::cypherize(text, settings, counter)
                          : ordelo::core::cypherize(text, settings, NoCheckpoint{});
        benchmark::DoNotOptimize(result->data());
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(checkpoints);
    if (!result || *result != widened<Char>(streamed(settings.skipAll(), settings.keepFirst()))) {
        state.SkipWithError("the transform's result differs from the filter's");
    } else if (counting && checkpoints == 0) {
        state.SkipWithError("the checkpoint was never called");
    }
    setBytes<Char>(state);
}

template <class Char> void BM_CypherPlain(benchmark::State &state)
{
    runCypher<Char>(state, FixedSettings{2, false, false}, false);
}

template <class Char> void BM_CypherPlainCounting(benchmark::State &state)
{
    runCypher<Char>(state, FixedSettings{2, false, false}, true);
}

template <class Char> void BM_CypherBoth(benchmark::State &state)
{
    runCypher<Char>(state, FixedSettings{2, true, true}, false);
}

template <class Char> void BM_CypherBothCounting(benchmark::State &state)
{
    runCypher<Char>(state, FixedSettings{2, true, true}, true);
}

// 256 KiB: a 50 MiB text is 200 pieces for each pass, and a 64 KiB smoke text is a single short
// piece.
constexpr std::size_t kPiece = std::size_t{256} << 10;

// One run of the filter's transform over the text; with output, what it wrote is appended there.
std::size_t streamOnce(const ordelo::core::CypherPasses &passes, std::string &buffer,
                       std::string *output)
{
    const std::string &text = text8();
    // One stream serves every piece and pass, so any state it keeps carries across piece
    // boundaries.
    ordelo::core::CypherStream stream(2);
    std::size_t written = 0;
    for (std::size_t p = 0; p < passes.count; ++p) {
        for (std::size_t begin = 0; begin < text.size(); begin += kPiece) {
            const std::size_t size = std::min(kPiece, text.size() - begin);
            std::copy_n(text.data() + begin, size, buffer.data());
            // Input and output are the same buffer; the n bytes written replace the piece's start
            // and are appended from there.
            const std::size_t n = stream.feed(passes.pass[p], buffer.data(), size, buffer.data());
            if (output) {
                output->append(buffer.data(), n);
            }
            written += n;
        }
    }
    return written;
}

const std::string &streamed(bool skipAll, bool keepFirst)
{
    static std::array<std::string, 4> results;
    static std::array<bool, 4> made{};
    // Each skip/keep pair has its own slot: skipAll true with keepFirst false gives slot 2.
    const std::size_t which = (skipAll ? 2 : 0) + (keepFirst ? 1 : 0);
    // Computed on first request for the pair and reused by every later benchmark and check.
    if (!made[which]) {
        std::string buffer(kPiece, '\0');
        streamOnce(ordelo::core::cypherPasses(skipAll, keepFirst), buffer, &results[which]);
        made[which] = true;
    }
    return results[which];
}

// The filter's way: pieces of 256 KiB copied into one buffer and abbreviated there in place.
void runStream(benchmark::State &state, bool skipAll, bool keepFirst)
{
    // Allocated once, outside the timed loop, as the filter keeps one buffer for the whole input.
    std::string buffer(kPiece, '\0');
    const ordelo::core::CypherPasses passes = ordelo::core::cypherPasses(skipAll, keepFirst);
    std::size_t written = 0;
    for (auto _ : state) {
        written = streamOnce(passes, buffer, nullptr);
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    // The filter must shorten prose, and give what the whole-text transform gives.
    const auto whole = ordelo::core::cypherize(
        std::string_view(text8()), FixedSettings{2, skipAll, keepFirst}, NoCheckpoint{});
    // Prose must come out shorter: one pass over a 64 KiB text must write fewer than 65536 bytes.
    // The whole-text transform must also match the pieces.
    if (written == 0 || written >= text8().size() * passes.count || !whole ||
        *whole != streamed(skipAll, keepFirst)) {
        state.SkipWithError("the filter's result is wrong");
    }
    setBytes<char>(state);
}

void BM_StreamPlain(benchmark::State &state)
{
    runStream(state, false, false);
}

void BM_StreamBoth(benchmark::State &state)
{
    runStream(state, true, true);
}

BENCHMARK(BM_StreamPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamBoth)->Unit(benchmark::kMillisecond);

// Registers the benchmark twice, once per character width, with times in milliseconds.
#define ORDELO_BENCH_BOTH_WIDTHS(fn)                                                               \
    BENCHMARK_TEMPLATE(fn, char)->Unit(benchmark::kMillisecond);                                   \
    BENCHMARK_TEMPLATE(fn, char16_t)->Unit(benchmark::kMillisecond)

ORDELO_BENCH_BOTH_WIDTHS(BM_Copy);
ORDELO_BENCH_BOTH_WIDTHS(BM_AppendCopy);
ORDELO_BENCH_BOTH_WIDTHS(BM_CypherPlain);
ORDELO_BENCH_BOTH_WIDTHS(BM_CypherPlainCounting);
ORDELO_BENCH_BOTH_WIDTHS(BM_CypherBoth);
ORDELO_BENCH_BOTH_WIDTHS(BM_CypherBothCounting);

} // namespace

int main(int argc, char **argv)
{
    // Returns 1 when any check above called SkipWithError, so the suite's smoke run fails with it.
    return ordelo::bench::runCheckedBenchmarks(argc, argv);
}
