#pragma once

#include "checked_run.h"

#include <functional>

#include <QApplication>

namespace ordelo::bench {

// Runs the registered benchmarks inside an application, on the offscreen platform unless the
// environment names another; after runs once they are done, while the application still exists.
// Fails as runCheckedBenchmarks does.
inline int runWidgetBenchmarks(int argc, char **argv, const std::function<void()> &after = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int status = runCheckedBenchmarks(argc, argv);
    if (after) {
        after();
    }
    return status;
}

} // namespace ordelo::bench
