// Closing many document windows one after another, as repeated Ctrl+F4 presses would: the cost per
// window must stay about the same whether 100 or 400 windows are open.

#include "bench_smoke.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "widget_bench.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

#include <QApplication>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// The best milliseconds per closed window over the iterations, by the clock on the wall and by
// this thread's processor time (steadier on a busy machine), per number of windows open.
struct PerWindow {
    double wallMs = 0;
    double cpuMs = 0;
};
std::map<int, PerWindow> g_perWindow;

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double better(double best, double value)
{
    return best > 0 ? std::min(best, value) : value;
}

// What the main loop does between two key presses: pending events, deletions included.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void BM_CloseAllWindows(benchmark::State &state)
{
    // A smoke run only proves the benchmark works: a tenth of the windows will do.
    const auto count = static_cast<int>(state.range(0)) / (ordelo::bench::smokeRun() ? 10 : 1);
    PerWindow best;
    for (auto _ : state) {
        TFrameForm frame;
        frame.setEndHandler([] {});
        frame.resize(800, 600);
        frame.show();
        for (int i = 0; i < count; ++i) {
            frame.createDocument();
        }
        settle();
        if (frame.documentCount() != count) {
            state.SkipWithError("the windows were not all opened");
            return;
        }
        const auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        while (TEditForm *document = frame.activeDocument()) {
            document->close();
            settle();
        }
        const double cpu = threadCpuMs() - cpuStart;
        const double elapsed = Ms(Clock::now() - start).count();
        state.SetIterationTime(elapsed / 1000.0);
        if (frame.documentCount() != 0) {
            state.SkipWithError("windows were left open");
            return;
        }
        best.wallMs = better(best.wallMs, elapsed / count);
        best.cpuMs = better(best.cpuMs, cpu / count);
    }
    g_perWindow[count] = best;
    state.counters["ms_per_window"] = best.wallMs;
    state.counters["cpu_ms_per_window"] = best.cpuMs;
}

BENCHMARK(BM_CloseAllWindows)
    ->Arg(100)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void printSummary()
{
    const auto few = g_perWindow.find(100);
    const auto many = g_perWindow.find(400);
    if (few == g_perWindow.end() || many == g_perWindow.end() || few->second.wallMs <= 0 ||
        few->second.cpuMs <= 0) {
        return;
    }
    const PerWindow &a = few->second;
    const PerWindow &b = many->second;
    std::printf("per window, 100 windows: %.2f ms (processor %.2f ms); 400 windows: %.2f ms "
                "(processor %.2f ms); ratio 400 / 100: %.2f (processor %.2f)\n",
                a.wallMs, a.cpuMs, b.wallMs, b.cpuMs, b.wallMs / a.wallMs, b.cpuMs / a.cpuMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    return ordelo::bench::runWidgetBenchmarks(argc, argv, printSummary);
}
