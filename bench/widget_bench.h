#pragma once

#include "ui/Heap.h"

#include <benchmark/benchmark.h>
#include <functional>

#include <QApplication>

namespace ordelo::bench {

// Runs the registered benchmarks inside an application, on the offscreen platform unless the
// environment names another; after runs once they are done, while the application still exists.
inline int runWidgetBenchmarks(int argc, char **argv, const std::function<void()> &after = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The heap behaves as in the program.
    ordelo::keepFreedBlocksResident();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (after) {
        after();
    }
    return 0;
}

} // namespace ordelo::bench
