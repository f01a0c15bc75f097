// The text buffer on a gigabyte of prose beside the floor of opening it: read() of the same file
// into fresh memory from the heap, and into the block the buffer reads into.  Opening is
// that read plus the buffer's one pass over the bytes (NUL bytes, the kind, the line and character
// index); then a letter typed in the middle and at the end, line lookups, a snapshot, and Select
// all + Delete with its undo.  Times are the process's CPU time.

#include "bench_smoke.h"
#include "core/text/text_buffer.h"
#include "english_text.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using ordelo::core::EditGrouping;
using ordelo::core::TextBuffer;
using ordelo::core::TextChunk;

const std::size_t kSize = ordelo::bench::benchBytes(std::size_t{1} << 30);

// The prose file, written once per run into the temporary folder and removed at the end.
class ProseFile {
public:
    ProseFile()
        : m_path(std::filesystem::temp_directory_path() /
                 ("ordelo-text-bench-" + std::to_string(getpid()) + ".txt"))
    {
        const std::string text = ordelo::bench::englishText(kSize);
        std::FILE *file = std::fopen(m_path.c_str(), "wb");
        if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
            std::fclose(file) != 0) {
            throw std::runtime_error("cannot write " + m_path.string());
        }
    }
    ~ProseFile() { std::filesystem::remove(m_path); }
    ProseFile(const ProseFile &) = delete;
    ProseFile &operator=(const ProseFile &) = delete;

    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

const ProseFile &proseFile()
{
    static const ProseFile file;
    return file;
}

std::size_t fileSize(const std::filesystem::path &path)
{
    return static_cast<std::size_t>(std::filesystem::file_size(path));
}

// Reads the file into size bytes at out with read(), as any loader must at least do.
std::size_t readInto(const std::filesystem::path &path, char *out, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path.string());
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, out + done, size - done);
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return done;
}

// The way the editor will open a file: read into a block of its own, then index it.
TextBuffer openFile(const std::filesystem::path &path)
{
    const std::size_t size = fileSize(path);
    ordelo::core::ByteBlock block = ordelo::core::ByteBlock::allocate(size);
    const std::size_t read = readInto(path, block.data(), size);
    return TextBuffer::adopt(std::move(block), read);
}

TextBuffer &openedBuffer()
{
    static TextBuffer buffer = openFile(proseFile().path());
    return buffer;
}

void BM_ReadYardstick(benchmark::State &state)
{
    // The yardstick: fresh memory from the ordinary heap, as a plain program would read a file.
    const std::size_t size = fileSize(proseFile().path());
    for (auto _ : state) {
        const auto bytes = std::make_unique_for_overwrite<char[]>(size);
        benchmark::DoNotOptimize(readInto(proseFile().path(), bytes.get(), size));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// The same read into the block the buffer takes, so that Open less this is the index's own cost.
void BM_ReadIntoBlock(benchmark::State &state)
{
    const std::size_t size = fileSize(proseFile().path());
    for (auto _ : state) {
        ordelo::core::ByteBlock block = ordelo::core::ByteBlock::allocate(size);
        benchmark::DoNotOptimize(readInto(proseFile().path(), block.data(), size));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_Open(benchmark::State &state)
{
    std::uint64_t lines = 0;
    for (auto _ : state) {
        lines = openFile(proseFile().path()).text().lineCount();
    }
    state.counters["lines"] = static_cast<double>(lines);
    // What the index adds to the bytes: a tally every block.
    state.counters["index_MiB"] =
        static_cast<double>((kSize / TextChunk::kBlock + 1) * sizeof(ordelo::core::ByteTally)) /
        (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// Typing, a letter at a time at one place, each letter a step of its own as after a caret move.
void typeAt(benchmark::State &state, double where)
{
    TextBuffer &buffer = openedBuffer();
    const auto at = static_cast<std::uint64_t>(static_cast<double>(buffer.text().size()) * where);
    std::uint64_t typed = 0;
    for (auto _ : state) {
        buffer.insert(at + typed, "x", EditGrouping::Typing);
        buffer.sealUndoStep();
        ++typed;
    }
    for (; typed > 0; --typed) {
        buffer.undo();
    }
}

void BM_TypeInTheMiddle(benchmark::State &state)
{
    typeAt(state, 0.5);
}

void BM_TypeAtTheEnd(benchmark::State &state)
{
    typeAt(state, 1.0);
}

void BM_LineLookups(benchmark::State &state)
{
    const ordelo::core::TextSnapshot text = openedBuffer().snapshot();
    ordelo::bench::Random random;
    for (auto _ : state) {
        const std::uint64_t line = random.next() % text.lineCount();
        const std::uint64_t start = text.lineStart(line);
        benchmark::DoNotOptimize(text.lineOfOffset(start + random.next() % 40));
        benchmark::DoNotOptimize(text.charOfOffset(start));
    }
}

void BM_Snapshot(benchmark::State &state)
{
    for (auto _ : state) {
        const ordelo::core::TextSnapshot snapshot = openedBuffer().snapshot();
        benchmark::DoNotOptimize(snapshot.size());
    }
}

void BM_DeleteAllThenUndo(benchmark::State &state)
{
    TextBuffer &buffer = openedBuffer();
    for (auto _ : state) {
        buffer.erase(0, buffer.text().size());
        buffer.undo();
    }
}

// A few rounds of the big ones, taking turns with nothing else, since one round is a coin toss
// on a shared machine.
const int kOpenRounds = ordelo::bench::smokeRun() ? 1 : 3;

BENCHMARK(BM_ReadYardstick)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kOpenRounds);
BENCHMARK(BM_ReadIntoBlock)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kOpenRounds);
BENCHMARK(BM_Open)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(kOpenRounds);
BENCHMARK(BM_ReadYardstick)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kOpenRounds);
BENCHMARK(BM_TypeInTheMiddle)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeAtTheEnd)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineLookups)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Snapshot)->MeasureProcessCPUTime();
BENCHMARK(BM_DeleteAllThenUndo)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // The file and the open document are made before any clock runs.
    proseFile();
    openedBuffer();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
