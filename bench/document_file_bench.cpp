// Opening and saving through the text engine beside the floor of each: readTextFile on 50 MiB
// and 1 GiB of prose with LF breaks beside read() of the same file into fresh heap memory (the
// process's CPU time, and the resident memory each adds per byte of the file), and saveDocument
// of the gigabyte, every break widened to CR LF, beside one write() of the same bytes and an
// fsync (real time and CPU time, and the peak memory each adds).

#include "bench_smoke.h"
#include "checked_run.h"
#include "core/text/document_file.h"
#include "english_text.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using ordelo::core::TextBuffer;

// A field of /proc/self/status in bytes.
double statusBytes(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stod(line.substr(field.size() + 1)) * 1024;
        }
    }
    return 0;
}

// Gives free heap memory back, so that what the next work makes resident is its own.
double residentNow()
{
    malloc_trim(0);
    return statusBytes("VmRSS");
}

// Starts the peak afresh and gives the resident size it starts from.
double resetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusBytes("VmRSS");
}

fs::path benchPath(const std::string &name)
{
    return fs::temp_directory_path() /
           ("ordelo-document-file-bench-" + std::to_string(::getpid()) + "-" + name);
}

// Prose with LF breaks, written once per run and removed at the end.
class ProseFile {
public:
    ProseFile(const std::string &name, std::size_t size) : m_path(benchPath(name))
    {
        std::string text = ordelo::bench::englishText(ordelo::bench::benchBytes(size));
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush()) {
            throw std::runtime_error("cannot write " + m_path.string());
        }
        m_size = text.size();
    }
    ~ProseFile() { fs::remove(m_path); }
    ProseFile(const ProseFile &) = delete;
    ProseFile &operator=(const ProseFile &) = delete;

    const fs::path &path() const { return m_path; }
    std::size_t size() const { return m_size; }

private:
    fs::path m_path;
    std::size_t m_size = 0;
};

const ProseFile &prose50()
{
    static const ProseFile file("50.txt", std::size_t{50} << 20);
    return file;
}

const ProseFile &prose1024()
{
    static const ProseFile file("1024.txt", std::size_t{1} << 30);
    return file;
}

// The gigabyte as opened, and the bytes a save of it writes.
const TextBuffer &opened()
{
    static const TextBuffer buffer = ordelo::core::readTextFile(prose1024().path());
    return buffer;
}

const std::string &savedBytes()
{
    static const std::string bytes = opened().text().text();
    return bytes;
}

const fs::path &savePath()
{
    static const fs::path path = benchPath("saved.txt");
    return path;
}

// Reads the file into fresh memory from the heap with read(), as any program must at least do.
std::unique_ptr<char[]> readWhole(const fs::path &path, std::size_t size)
{
    auto bytes = std::make_unique_for_overwrite<char[]>(size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t done = 0;
    while (fd >= 0 && done < size) {
        const ssize_t got = ::read(fd, bytes.get() + done, size - done);
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    if (fd < 0 || done != size) {
        throw std::runtime_error("cannot read " + path.string());
    }
    ::close(fd);
    return bytes;
}

void reportAdded(benchmark::State &state, double added, std::size_t size)
{
    state.counters["resident_per_byte"] = added / static_cast<double>(size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_ReadYardstick(benchmark::State &state, const ProseFile &(*file)())
{
    double added = 0;
    for (auto _ : state) {
        const double before = residentNow();
        const std::unique_ptr<char[]> bytes = readWhole(file().path(), file().size());
        added = statusBytes("VmRSS") - before;
        benchmark::DoNotOptimize(bytes.get());
    }
    reportAdded(state, added, file().size());
}

void BM_ReadTextFile(benchmark::State &state, const ProseFile &(*file)())
{
    double added = 0;
    for (auto _ : state) {
        const double before = residentNow();
        const TextBuffer buffer = ordelo::core::readTextFile(file().path());
        added = statusBytes("VmRSS") - before;
        if (buffer.text().size() != file().size()) {
            state.SkipWithError("the text is not the file's");
        }
    }
    reportAdded(state, added, file().size());
}

void reportPeak(benchmark::State &state, double peak)
{
    state.counters["extra_peak_MiB"] = peak / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * savedBytes().size()));
}

// One write of the bytes a save writes, then fsync, into the file the save replaces.
void BM_WriteYardstick(benchmark::State &state)
{
    const std::string &bytes = savedBytes();
    double peak = 0;
    for (auto _ : state) {
        const double base = resetPeak();
        const int fd = ::open(savePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (fd < 0 || done != bytes.size() || ::fsync(fd) != 0) {
            state.SkipWithError("cannot write the file");
        }
        ::close(fd);
        peak = std::max(peak, statusBytes("VmHWM") - base);
    }
    reportPeak(state, peak);
}

void BM_SaveDocument(benchmark::State &state)
{
    const ordelo::core::TextSnapshot snapshot = opened().snapshot();
    double peak = 0;
    for (auto _ : state) {
        const double base = resetPeak();
        ordelo::core::saveDocument(savePath(), snapshot);
        peak = std::max(peak, statusBytes("VmHWM") - base);
    }
    if (fs::file_size(savePath()) != savedBytes().size()) {
        state.SkipWithError("the file is not the text");
    }
    reportPeak(state, peak);
}

// The whole text with CR LF breaks, as the window's whole-text interface hands it out.
void BM_WholeText(benchmark::State &state)
{
    const ordelo::core::TextSnapshot snapshot = opened().snapshot();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = snapshot.text().size();
    }
    if (bytes != savedBytes().size()) {
        state.SkipWithError("the text is not the file's");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// A few rounds each, taking turns, since one round is a coin toss on a shared machine.
const int kRounds = ordelo::bench::smokeRun() ? 1 : 3;

BENCHMARK_CAPTURE(BM_ReadYardstick, 50MiB, prose50)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_ReadTextFile, 50MiB, prose50)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_ReadYardstick, 1GiB, prose1024)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_ReadTextFile, 1GiB, prose1024)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK(BM_WriteYardstick)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK(BM_SaveDocument)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK(BM_WriteYardstick)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK(BM_WholeText)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);

} // namespace

int main(int argc, char **argv)
{
    // The files, the open document and the yardstick's bytes are made before any clock runs.
    prose50();
    savedBytes();
    const int status = ordelo::bench::runCheckedBenchmarks(argc, argv);
    fs::remove(savePath());
    return status;
}
