// Closing many document windows one after another, as repeated Ctrl+F4 presses would: the cost per
// window must stay about the same whether 100 or 400 windows are open.

#include "MDIEdit.h"
#include "MDIFrame.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>

#include <QApplication>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// Milliseconds per closed window, by the number of windows open at the start.
std::map<int, double> g_perWindowMs;

// What the main loop does between two key presses: pending events, deletions included.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void BM_CloseAllWindows(benchmark::State &state)
{
    const auto count = static_cast<int>(state.range(0));
    double bestPerWindow = 0;
    for (auto _ : state) {
        TFrameForm frame;
        frame.setEndHandler([] {});
        frame.resize(800, 600);
        frame.show();
        for (int i = 0; i < count; ++i) {
            frame.createDocument();
        }
        settle();
        const auto start = Clock::now();
        while (TEditForm *document = frame.activeDocument()) {
            document->close();
            settle();
        }
        const double elapsed = Ms(Clock::now() - start).count();
        state.SetIterationTime(elapsed / 1000.0);
        if (frame.documentCount() != 0) {
            state.SkipWithError("windows were left open");
            return;
        }
        const double perWindow = elapsed / count;
        bestPerWindow = bestPerWindow > 0 ? std::min(bestPerWindow, perWindow) : perWindow;
    }
    g_perWindowMs[count] = bestPerWindow;
    state.counters["ms_per_window"] = bestPerWindow;
}

BENCHMARK(BM_CloseAllWindows)
    ->Arg(100)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void printSummary()
{
    const auto few = g_perWindowMs.find(100);
    const auto many = g_perWindowMs.find(400);
    if (few == g_perWindowMs.end() || many == g_perWindowMs.end() || few->second <= 0) {
        return;
    }
    std::printf("closing 100 windows: %.3f ms per window; 400 windows: %.3f ms per window; "
                "per-window ratio 400 / 100 = %.2f\n",
                few->second, many->second, many->second / few->second);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
