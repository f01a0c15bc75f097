// What the journal of unsaved edits costs a document window's user-interface thread, with the
// journal on and off in the same run: a keystroke into 10 MiB of prose up to its paint, and a
// 256 MiB insert (a paste's edit) and its removal (Select all + Delete).  The journal's own
// thread writes in the background; only this thread's processor time is counted.

#include "bench_smoke.h"
#include "core/text/byte_block.h"
#include "english_text.h"
#include "ui/DocumentJournal.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/view/TextView.h"
#include "widget_bench.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

namespace {

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The best milliseconds of each case, journal off (0) and on (1).
std::map<std::string, double> g_best[2];

void record(int journal, const std::string &name, double ms)
{
    double &best = g_best[journal][name];
    best = best > 0 ? std::min(best, ms) : ms;
}

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A frame whose one window holds a file of size bytes of prose, read as Open reads it.
struct Window {
    TFrameForm frame;
    TEditForm *document = nullptr;

    Window(bool journal, std::size_t size)
    {
        ordelo::setJournalsEnabled(journal);
        frame.setEndHandler([] {});
        frame.resize(800, 600);
        frame.show();
        const QString path = folder().filePath(QStringLiteral("prose.txt"));
        QFile file(path);
        if (!file.exists()) {
            const std::string text = ordelo::bench::englishText(size);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(text.data(), static_cast<qint64>(text.size()));
            }
            file.close();
        }
        document = frame.createDocument();
        document->LoadFile(path);
        QApplication::sendPostedEvents();
    }
    ~Window()
    {
        // Let go, as No at the close question does: the journal goes.
        document->journal().letGo();
        document->journal().closing();
        ordelo::setJournalsEnabled(false);
    }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;
};

void BM_Keystroke(benchmark::State &state)
{
    const bool journal = state.range(0) != 0;
    const std::size_t size = ordelo::bench::benchBytes(std::size_t{10} << 20);
    Window window(journal, size);
    constexpr int kKeys = 200;
    for (auto _ : state) {
        const double start = threadCpuMs();
        for (int i = 0; i < kKeys; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(window.document->Editor, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(window.document->Editor, &release);
            QApplication::sendPostedEvents();
            window.document->Editor->viewport()->repaint();
        }
        const double perKey = (threadCpuMs() - start) / kKeys;
        state.SetIterationTime(perKey / 1000.0);
        record(journal, "keystroke", perKey);
    }
    if (journal && !window.document->journal().flush()) {
        state.SkipWithError("the journal did not take the keys");
    }
}

void BM_LargeInsertAndDelete(benchmark::State &state)
{
    const bool journal = state.range(0) != 0;
    const std::size_t size = ordelo::bench::benchBytes(std::size_t{256} << 20);
    const std::string pasted = ordelo::bench::englishText(size);
    for (auto _ : state) {
        Window window(journal, ordelo::bench::benchBytes(std::size_t{10} << 20));
        ordelo::core::Document &document = window.document->document();
        double start = threadCpuMs();
        document.edit(0, 0, pasted);
        const double insert = threadCpuMs() - start;
        start = threadCpuMs();
        document.edit(0, document.text().size(), {});
        const double remove = threadCpuMs() - start;
        state.SetIterationTime((insert + remove) / 1000.0);
        record(journal, "insert", insert);
        record(journal, "delete", remove);
        if (journal && !window.document->journal().flush()) {
            state.SkipWithError("the journal did not take the edits");
            return;
        }
    }
}

BENCHMARK(BM_Keystroke)
    ->ArgName("journal")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_LargeInsertAndDelete)
    ->ArgName("journal")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void printSummary()
{
    for (const char *name : {"keystroke", "insert", "delete"}) {
        const double off = g_best[0][name];
        const double on = g_best[1][name];
        if (off > 0 && on > 0) {
            std::printf("%s: %.3f ms without the journal, %.3f ms with it; ratio %.2f\n", name, off,
                        on, on / off);
        }
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // The journals go to a folder of the run's own, never the user's.
    qputenv("XDG_STATE_HOME", folder().path().toLocal8Bit());
    return ordelo::bench::runWidgetBenchmarks(argc, argv, printSummary);
}
