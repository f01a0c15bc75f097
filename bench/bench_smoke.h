#pragma once

#include <cstddef>
#include <cstdlib>

namespace ordelo::bench {

// True when the test suite runs a benchmark once only to prove it still works.
inline bool smokeRun()
{
    const char *value = std::getenv("ORDELO_BENCH_SMOKE");
    return value != nullptr && *value != '\0' && *value != '0';
}

// The input size to use: the real one, or a token one in a smoke run.
inline std::size_t benchBytes(std::size_t real)
{
    constexpr std::size_t kSmokeBytes = std::size_t{64} << 10;
    return smokeRun() && real > kSmokeBytes ? kSmokeBytes : real;
}

} // namespace ordelo::bench
