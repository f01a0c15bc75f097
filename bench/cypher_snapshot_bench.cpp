// The Cypher transform over a text snapshot beside ordelo-cypher on the same file: processor
// time of the run in this process (checkpoints sliced as the editor slices them, the result
// document built) against the filter's user + system time as a child, taking turns, best of
// three each.  Usage: cypher_snapshot_bench [FOLDER [MiB]] (default /tmp, 200); the text file
// is written into FOLDER once and kept, under the name the filter's own benchmark uses.
#include "bench_smoke.h"
#include "child_run.h"
#include "core/cypher.h"
#include "core/text/byte_block.h"
#include "core/text/cypher_snapshot.h"
#include "core/text/text_buffer.h"
#include "english_text.h"
#include "ui/CypherRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ordelo::core::FixedSettings;
using ordelo::core::TextBuffer;

// The file as a document, read the way the editor reads one.
TextBuffer load(const fs::path &path)
{
    const std::size_t size = fs::file_size(path);
    ordelo::core::ByteBlock block = ordelo::core::ByteBlock::allocate(size);
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t done = 0;
    while (fd >= 0 && done < size) {
        const ssize_t got = ::read(fd, block.data() + done, size - done);
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return TextBuffer::adopt(std::move(block), done);
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The filter as a child with its output on /dev/null; its CPU time, or a negative one when it
// failed.
double filterSeconds(const std::vector<std::string> &args)
{
    const ordelo::bench::ChildUsage usage = ordelo::bench::runChild(args);
    return usage.ok ? usage.cpuSeconds : -1;
}

// The filter's transform in memory, to check the run's result against.
std::string streamed(const std::string &text, FixedSettings settings)
{
    ordelo::core::CypherStream stream(settings.limit);
    const ordelo::core::CypherPasses passes =
        ordelo::core::cypherPasses(settings.skip, settings.keep);
    std::string result;
    std::string out(text.size(), '\0');
    for (std::size_t p = 0; p < passes.count; ++p) {
        result.append(out, 0, stream.feed(passes.pass[p], text.data(), text.size(), out.data()));
    }
    return result;
}

// The editor's checkpoint without its events: the slices are only counted, and the calls
// between them are taken in bulk, as the editor's run takes them.
struct SlicedCheckpoint {
    ordelo::EventSlice slice;
    std::size_t slices = 0;
    bool operator()(std::size_t, std::size_t)
    {
        if (slice.due()) {
            ++slices;
            slice.restart();
        }
        return false;
    }
    std::size_t quietCalls() const { return slice.quietCalls(); }
    void skipCalls(std::size_t count) { slice.skipCalls(count); }
};

template <class Checkpoint>
double runSeconds(const ordelo::core::TextSnapshot &snapshot, FixedSettings settings,
                  Checkpoint &&checkpoint, std::optional<TextBuffer> &result)
{
    const double start = threadSeconds();
    result = ordelo::core::cypherizeSnapshot(snapshot, settings, checkpoint);
    return threadSeconds() - start;
}

struct Options {
    const char *name;
    FixedSettings settings;
    std::vector<std::string> flags;
};

} // namespace

int main(int argc, char **argv)
{
    const fs::path folder = argc > 1 ? argv[1] : "/tmp";
    const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
    const fs::path file = ordelo::bench::proseFile(folder, mib);
    if (file.empty()) {
        std::fprintf(stderr, "cannot write the %zu MiB text into %s\n", mib, folder.c_str());
        return 1;
    }
    const TextBuffer document = load(file);
    const ordelo::core::TextSnapshot snapshot = document.snapshot();
    const std::string text = snapshot.text();
    const Options options[] = {
        {"plain", {2, false, false}, {}},
        {"skip all", {2, true, false}, {"--skip-all"}},
        {"keep first", {2, false, true}, {"--keep-first"}},
        {"both", {2, true, true}, {"-s", "-k"}},
    };
    const int rounds = ordelo::bench::smokeRun() ? 1 : 3;
    bool ok = true;
    for (const Options &o : options) {
        std::vector<std::string> args = {ORDELO_CYPHER_PATH};
        args.insert(args.end(), o.flags.begin(), o.flags.end());
        args.push_back(file.string());
        double filterBest = 1e9;
        double runBest = 1e9;
        double bareBest = 1e9;
        std::size_t slices = 0;
        for (int round = 0; round < rounds; ++round) {
            const double filter = filterSeconds(args);
            ok = ok && filter >= 0;
            filterBest = std::min(filterBest, filter);

            std::optional<TextBuffer> result;
            SlicedCheckpoint sliced;
            runBest = std::min(runBest, runSeconds(snapshot, o.settings, sliced, result));
            slices = sliced.slices;
            ok = ok && result.has_value();
            if (round == 0 && result) {
                ok = ok && result->text().bytes() == streamed(text, o.settings);
            }
            result.reset();
            // A checkpoint that costs nothing: what the transform itself takes.
            bareBest = std::min(
                bareBest, runSeconds(snapshot, o.settings, ordelo::core::NoCheckpoint{}, result));
            ok = ok && result.has_value();
        }
        std::printf("%-10s %4zu MiB  filter %6.3f s  run %6.3f s (%4.2fx, %zu slices)  no "
                    "checkpoint %6.3f s (%4.2fx)%s\n",
                    o.name, mib, filterBest, runBest, runBest / filterBest, slices, bareBest,
                    bareBest / filterBest, ok ? "" : "  FAILED");
    }
    if (!ok) {
        std::fprintf(stderr, "a run failed or gave another result than the filter\n");
    }
    return ok ? 0 : 1;
}
