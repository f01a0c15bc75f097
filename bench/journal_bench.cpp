// The journal of unsaved edits: what one keystroke costs the thread that types it, beside a plain
// append to a string, and what a 1 GiB paste costs on disk (journal bytes per byte pasted) and in
// memory beyond the pasted bytes themselves, which the journal shares rather than copies.

#include "bench_smoke.h"
#include "core/journal/journal.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace journal = ordelo::core::journal;

const std::size_t kPasteBytes = ordelo::bench::benchBytes(std::size_t{1} << 30);

long maxResidentKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_StringKeystroke(benchmark::State &state)
{
    std::string text;
    for (auto _ : state) {
        text.push_back('a');
        benchmark::DoNotOptimize(text.data());
        if (text.size() > (std::size_t{1} << 20)) {
            text.clear();
        }
    }
}
BENCHMARK(BM_StringKeystroke);

void BM_JournalKeystroke(benchmark::State &state)
{
    journal::Journal document(journal::untitledBase(), ordelo::core::TextKind::EightBit,
                              "Untitled");
    std::uint64_t length = 0;
    for (auto _ : state) {
        document.append(length++, 0, "a");
    }
    document.flush();
    document.discard();
}
BENCHMARK(BM_JournalKeystroke);

void BM_JournalPaste(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const journal::SharedBytes paste = journal::shareBytes(std::string(kPasteBytes, 'p'));
        const long residentBefore = maxResidentKiB();
        state.ResumeTiming();
        journal::Journal document(journal::untitledBase(), ordelo::core::TextKind::EightBit,
                                  "Untitled");
        document.append(0, 0, paste);
        document.flush();
        state.PauseTiming();
        struct stat status {};
        ::stat(document.path().c_str(), &status);
        state.counters["journal_bytes_per_byte"] =
            static_cast<double>(status.st_size) / static_cast<double>(kPasteBytes);
        state.counters["journal_overhead_bytes"] =
            static_cast<double>(status.st_size) - static_cast<double>(kPasteBytes);
        state.counters["extra_memory_MiB"] =
            static_cast<double>(maxResidentKiB() - residentBefore) / 1024.0;
        document.discard();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPasteBytes));
}
BENCHMARK(BM_JournalPaste)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// The journals go to a state folder of the benchmark's own, removed at the end.
int main(int argc, char **argv)
{
    std::string folder = (std::filesystem::temp_directory_path() / "ordelo-journal-bench-XXXXXX");
    if (::mkdtemp(folder.data()) == nullptr) {
        return 1;
    }
    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
