#pragma once

#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace ordelo::bench {

// The console report, counting the runs that reported an error: a benchmark that calls
// SkipWithError must make its program fail, or the suite's smoke run would pass on it.
class ErrorCountingReporter final : public benchmark::ConsoleReporter {
public:
    ErrorCountingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                ++m_errors;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    int errors() const { return m_errors; }

private:
    int m_errors = 0;
};

// Runs the registered benchmarks; 1 when an argument is unknown, when nothing ran or when any
// run reported an error, else 0.
inline int runCheckedBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    ErrorCountingReporter reporter;
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (ran == 0) {
        std::fprintf(stderr, "no benchmark ran\n");
        return 1;
    }
    if (reporter.errors() > 0) {
        std::fprintf(stderr, "%d benchmark runs reported an error\n", reporter.errors());
        return 1;
    }
    return 0;
}

} // namespace ordelo::bench
