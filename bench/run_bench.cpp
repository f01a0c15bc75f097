// The Cypher run as the user gets it, beside the bare work it cannot avoid: the transform of the
// same text, and filling a new document window with the result on an editor whose scroll bar
// is already shown. The longest stretch without events covers the whole run, the snapshot
// before the first checkpoint and the fill after the last included.

#include "TestHooks.h"
#include "bench_smoke.h"
#include "core/cypher.h"
#include "english_text.h"
#include "ui/CypherRun.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/Texts.h"
#include "widget_bench.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <sys/resource.h>

#include <QApplication>
#include <QMdiArea>

namespace {

using ordelo::EventSlice;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr std::size_t kMegabyte = std::size_t{1} << 20;
// About size characters of prose in lines ending with CR LF, as a document holds them.
QString makeText(std::size_t size)
{
    const std::string text = ordelo::bench::englishText(size);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Minor page faults so far: in fresh memory they cost more than the copying itself.
long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Lets every pending event run, layouts and paints included.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Records when events run: the probe re-posts itself, so it is delivered once every time
// pending events are processed.
class EventProbe final : public QObject {
public:
    void start()
    {
        m_active = true;
        m_first = m_last = Clock::time_point{};
        m_longest = Clock::duration::zero();
        m_rounds = 0;
        post();
    }
    void stop() { m_active = false; }

    Clock::time_point first() const { return m_first; }
    Clock::time_point last() const { return m_last; }
    Clock::duration longest() const { return m_longest; }
    long rounds() const { return m_rounds; }

private:
    void post()
    {
        QMetaObject::invokeMethod(
            this, [this] { delivered(); }, Qt::QueuedConnection);
    }

    void delivered()
    {
        if (!m_active) {
            return;
        }
        const Clock::time_point now = Clock::now();
        if (m_rounds++ == 0) {
            m_first = now;
        } else {
            m_longest = std::max(m_longest, now - m_last);
        }
        m_last = now;
        post();
    }

    Clock::time_point m_first;
    Clock::time_point m_last;
    Clock::duration m_longest{};
    long m_rounds = 0;
    bool m_active = false;
};

// The result a run of the source must show: the transform with the frame's settings at start.
QString expectedResult(const QString &source)
{
    auto result = ordelo::core::cypherize(ordelo::utf16View(source), ordelo::core::FixedSettings{},
                                          ordelo::core::NoCheckpoint{});
    return QString(reinterpret_cast<const QChar *>(result->data()),
                   static_cast<qsizetype>(result->size()));
}

// One frame for the whole benchmark, and one source document per text size with the result
// a run of it must give.
struct Stage {
    TFrameForm frame;
    std::map<std::size_t, TEditForm *> sources;
    std::map<const TEditForm *, QString> results;

    Stage()
    {
        frame.setEndHandler([] {});
        frame.show();
        settle();
    }

    TEditForm *source(std::size_t megabytes)
    {
        TEditForm *&document = sources[megabytes];
        if (!document) {
            document = frame.createDocument();
            if (!document->setText(makeText(ordelo::bench::benchBytes(megabytes * kMegabyte)))) {
                std::abort(); // prose always fits an 8-bit document
            }
            results[document] = expectedResult(document->text());
            settle();
        }
        frame.ClientArea->setActiveSubWindow(document);
        return document;
    }

    // Closes the result window a run opened, as a user would, keeping the sources.
    void dropResult(TEditForm *source)
    {
        TEditForm *result = frame.activeDocument();
        if (result && result != source) {
            result->setModified(false);
            result->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        frame.ClientArea->setActiveSubWindow(source);
        settle();
    }
};

std::unique_ptr<Stage> g_stage;

Stage &stage()
{
    if (!g_stage) {
        g_stage = std::make_unique<Stage>();
    }
    return *g_stage;
}

// What one measurement of a run found.
struct RunTimes {
    Ms total{0};
    Ms longestStretch{0}; // the longest time without events, from Execute to the filled window
    Ms snapshot{0};       // from Execute until events first ran: mostly the copy of the source
    Ms fill{0};           // from the last time events ran: the end of the transform, the new window
    Ms after{0};          // the events that follow, until the program is idle again
    long rounds = 0;
    long faults = 0;
    bool right = false; // the result window held the expected text
};

// Lets the events that follow a command run; how long they took.
Ms timeSettle()
{
    const Clock::time_point start = Clock::now();
    settle();
    return Clock::now() - start;
}

// The whole run, from Execute until the result window holds its text.
RunTimes timeRun(Stage &s, TEditForm *source)
{
    EventProbe probe;
    probe.start();
    const long faults = pageFaults();
    const Clock::time_point start = Clock::now();
    s.frame.Execute1Click();
    const Clock::time_point end = Clock::now();
    probe.stop();
    RunTimes times;
    times.total = end - start;
    times.faults = pageFaults() - faults;
    times.rounds = probe.rounds();
    if (probe.rounds() == 0) {
        times.snapshot = times.fill = times.longestStretch = times.total;
    } else {
        times.snapshot = probe.first() - start;
        times.fill = end - probe.last();
        times.longestStretch = std::max({Ms(probe.longest()), times.snapshot, times.fill});
    }
    times.after = timeSettle();
    const TEditForm *result = s.frame.activeDocument();
    times.right = result != nullptr && result != source && result->text() == s.results[source];
    s.dropResult(source);
    return times;
}

// The bare work a run cannot avoid, in its two parts.
struct BareTimes {
    Ms transform{0}; // the transform alone, with a checkpoint that does nothing
    Ms fill{0};      // a new window, its scroll bar shown, and setPlainText of the result
    Ms after{0};     // the events that follow
};

BareTimes timeBareWork(Stage &s, TEditForm *source, std::u16string_view text, long &faults)
{
    const long faultsBefore = pageFaults();
    BareTimes times;
    const Clock::time_point start = Clock::now();
    auto result =
        ordelo::core::cypherize(text, ordelo::core::FixedSettings{}, ordelo::core::NoCheckpoint{});
    QString output(reinterpret_cast<const QChar *>(result->data()),
                   static_cast<qsizetype>(result->size()));
    result.reset();
    const Clock::time_point transformed = Clock::now();
    TEditForm *window = s.frame.createDocument();
    if (!window->setText(output)) {
        std::abort();
    }
    window->setModified(true);
    const Clock::time_point filled = Clock::now();
    output = QString();
    times.transform = transformed - start;
    times.fill = filled - transformed;
    times.after = timeSettle();
    faults += pageFaults() - faultsBefore;
    s.dropResult(source);
    return times;
}

// Figures for the summary printed at the end, by text size.
struct Summary {
    double runMs = 0;
    double transformMs = 0;
    double bareFillMs = 0;
    double bareAfterMs = 0;
    double longestStretchMs = 0;
    double snapshotMs = 0;
    double fillMs = 0;
    double worstFillMs = 0;
    double afterMs = 0;
    double everyCheckpointMs = 0;
};
std::map<std::size_t, Summary> g_summary;

// The run and the bare work on the same text, taking turns so that both meet the same machine.
void BM_RunBesideBareWork(benchmark::State &state)
{
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    Stage &s = stage();
    TEditForm *source = s.source(megabytes);
    const QString text = source->text();
    const std::u16string_view view = ordelo::utf16View(text);
    RunTimes worst;
    Ms run{0}, fill{0}, after{0};
    BareTimes bare;
    long runFaults = 0, bareFaults = 0;
    bool runFirst = true;
    for (auto _ : state) {
        RunTimes times;
        BareTimes bareTimes;
        if (runFirst) {
            times = timeRun(s, source);
            bareTimes = timeBareWork(s, source, view, bareFaults);
        } else {
            bareTimes = timeBareWork(s, source, view, bareFaults);
            times = timeRun(s, source);
        }
        if (!times.right) {
            state.SkipWithError("the run's window does not hold the expected result");
            return;
        }
        bare.transform += bareTimes.transform;
        bare.fill += bareTimes.fill;
        bare.after += bareTimes.after;
        runFaults += times.faults;
        runFirst = !runFirst;
        run += times.total;
        fill += times.fill;
        after += times.after;
        state.SetIterationTime(std::chrono::duration<double>(times.total).count());
        worst.longestStretch = std::max(worst.longestStretch, times.longestStretch);
        worst.snapshot = std::max(worst.snapshot, times.snapshot);
        worst.fill = std::max(worst.fill, times.fill);
        worst.rounds = times.rounds;
    }
    const auto n = static_cast<double>(state.iterations());
    Summary &summary = g_summary[megabytes];
    summary.runMs = run.count() / n;
    summary.transformMs = bare.transform.count() / n;
    summary.bareFillMs = bare.fill.count() / n;
    summary.bareAfterMs = bare.after.count() / n;
    summary.fillMs = fill.count() / n;
    summary.afterMs = after.count() / n;
    summary.longestStretchMs = worst.longestStretch.count();
    summary.snapshotMs = worst.snapshot.count();
    summary.worstFillMs = worst.fill.count();
    state.counters["run_ms"] = summary.runMs;
    state.counters["transform_ms"] = summary.transformMs;
    state.counters["bare_fill_ms"] = summary.bareFillMs;
    state.counters["fill_ms"] = summary.fillMs;
    state.counters["fill_over_bare"] = summary.fillMs / summary.bareFillMs;
    state.counters["longest_stretch_ms"] = worst.longestStretch.count();
    state.counters["snapshot_ms"] = worst.snapshot.count();
    state.counters["worst_fill_ms"] = worst.fill.count();
    state.counters["after_ms"] = summary.afterMs;
    state.counters["bare_after_ms"] = summary.bareAfterMs;
    state.counters["event_rounds"] = static_cast<double>(worst.rounds);
    state.counters["run_faults"] = static_cast<double>(runFaults) / n;
    state.counters["bare_faults"] = static_cast<double>(bareFaults) / n;
}

// The same run letting events run, and writing the progress, at every checkpoint.
void BM_RunEventsAtEveryCheckpoint(benchmark::State &state)
{
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    Stage &s = stage();
    TEditForm *source = s.source(megabytes);
    const auto slice = ordelo::test::runEventSlice(EventSlice::Clock::duration::zero());
    Ms total{0};
    RunTimes times;
    for (auto _ : state) {
        times = timeRun(s, source);
        if (!times.right) {
            state.SkipWithError("the run's window does not hold the expected result");
            return;
        }
        total += times.total;
        state.SetIterationTime(std::chrono::duration<double>(times.total).count());
    }
    g_summary[megabytes].everyCheckpointMs =
        total.count() / static_cast<double>(state.iterations());
    state.counters["event_rounds"] = static_cast<double>(times.rounds);
}

// The part of the run the bare work leaves out: the snapshot of the source.
void BM_Snapshot(benchmark::State &state)
{
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    TEditForm *source = stage().source(megabytes);
    for (auto _ : state) {
        const QString text = source->text();
        benchmark::DoNotOptimize(text.constData());
    }
}

BENCHMARK(BM_RunBesideBareWork)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(4);
BENCHMARK(BM_Snapshot)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);
// A megabyte has a quarter of a million checkpoints: this alone takes about a minute, and 10 MB
// took ten.
BENCHMARK(BM_RunEventsAtEveryCheckpoint)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

void printSummary()
{
    for (const auto &[megabytes, summary] : g_summary) {
        if (summary.bareFillMs <= 0) {
            continue;
        }
        const double bare = summary.transformMs + summary.bareFillMs;
        std::printf("%zu MB: run %.0f ms, bare work %.0f ms (transform %.0f + fill %.0f), "
                    "run / bare = %.2f; fill %.0f ms, fill / bare fill = %.2f; longest stretch "
                    "without events %.0f ms (longest snapshot %.0f ms, longest fill %.0f ms), "
                    "longest / (snapshot + fill) = %.2f; events after: run %.0f ms, bare %.0f ms",
                    megabytes, summary.runMs, bare, summary.transformMs, summary.bareFillMs,
                    summary.runMs / bare, summary.fillMs, summary.fillMs / summary.bareFillMs,
                    summary.longestStretchMs, summary.snapshotMs, summary.worstFillMs,
                    summary.longestStretchMs / (summary.snapshotMs + summary.worstFillMs),
                    summary.afterMs, summary.bareAfterMs);
        if (summary.everyCheckpointMs > 0) {
            std::printf(", events at every checkpoint / run = %.0f",
                        summary.everyCheckpointMs / summary.runMs);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    return ordelo::bench::runWidgetBenchmarks(argc, argv, [] {
        printSummary();
        // The windows go before the application object does.
        g_stage.reset();
    });
}
