#include "bench_smoke.h"
#include "core/cypher.h"
#include "english_text.h"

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
