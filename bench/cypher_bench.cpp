#include "bench_smoke.h"
#include "core/cypher.h"
#include "english_text.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using ordelo::core::FixedSettings;
using ordelo::core::NoCheckpoint;

constexpr std::size_t kTextSize = std::size_t{50} << 20;
const std::string &text8()
{
    static const std::string text =
        ordelo::bench::englishText(ordelo::bench::benchBytes(kTextSize));
    return text;
}

const std::u16string &text16()
{
    static const std::u16string text(text8().begin(), text8().end());
    return text;
}

template <class Char> const std::basic_string<Char> &textOf()
{
    if constexpr (sizeof(Char) == 1) {
        return text8();
    } else {
        return text16();
    }
}

template <class Char> void setBytes(benchmark::State &state)
{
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
    for (auto _ : state) {
        std::basic_string<Char> copy;
        copy.reserve(text.size());
        for (const Char c : text) {
            copy.push_back(c);
        }
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    setBytes<Char>(state);
}

template <class Char> void runCypher(benchmark::State &state, FixedSettings settings, bool counting)
{
    const std::basic_string_view<Char> text = textOf<Char>();
    std::size_t checkpoints = 0;
    auto counter = [&checkpoints](std::size_t, std::size_t) {
        ++checkpoints;
        return false;
    };
    for (auto _ : state) {
        auto result = counting ? ordelo::core::cypherize(text, settings, counter)
                               : ordelo::core::cypherize(text, settings, NoCheckpoint{});
        benchmark::DoNotOptimize(result->data());
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(checkpoints);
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

// The filter's way: pieces of 256 KiB copied into one buffer and abbreviated there in place.
void runStream(benchmark::State &state, bool skipAll, bool keepFirst)
{
    const std::string &text = text8();
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    std::string buffer(kPiece, '\0');
    const ordelo::core::CypherPasses passes = ordelo::core::cypherPasses(skipAll, keepFirst);
    for (auto _ : state) {
        ordelo::core::CypherStream stream(2);
        std::size_t written = 0;
        for (std::size_t p = 0; p < passes.count; ++p) {
            for (std::size_t begin = 0; begin < text.size(); begin += kPiece) {
                const std::size_t size = std::min(kPiece, text.size() - begin);
                std::copy_n(text.data() + begin, size, buffer.data());
                written += stream.feed(passes.pass[p], buffer.data(), size, buffer.data());
            }
        }
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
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

BENCHMARK_MAIN();
