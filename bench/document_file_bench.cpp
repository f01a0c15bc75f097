// Opening and saving through the text engine beside the floor of each: readTextFile on 50 MiB
// and 1 GiB of prose with LF breaks, on a GiB of zero bytes, on a GiB-long hole with "hello"
// at its end and on 200 MiB of UTF-16 prose with CR LF breaks (decoded into UTF-8 as it is
// read), beside read() of the same file into fresh heap memory (the process's CPU time, and
// the resident memory each adds per byte of the file), and saveDocument of the gigabyte, every
// break widened to CR LF, and of the UTF-16 document, encoded back into the very bytes it came
// from, each beside one write() of the same bytes and an fsync (real time and CPU time, and the
// peak memory each adds).

#include "bench_smoke.h"
#include "checked_run.h"
#include "core/text/document_file.h"
#include "english_text.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using ordelo::core::TextBuffer;
using ordelo::core::TextSnapshot;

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

// About size bytes of little-endian UTF-16 prose with its mark, an "é" for every fortieth "e",
// with CR LF breaks, so that a save writes back the same bytes.
std::string utf16Prose(std::size_t size)
{
    const std::string text = ordelo::bench::englishText(size / 2);
    std::string out = "\xFF\xFE";
    out.reserve(2 * text.size() + 2);
    int seen = 0;
    for (const char c : text) {
        out += c == 'e' && ++seen % 40 == 0 ? '\xE9' : c;
        out += '\0';
    }
    return out;
}

fs::path benchPath(const std::string &name)
{
    return fs::temp_directory_path() /
           ("ordelo-document-file-bench-" + std::to_string(::getpid()) + "-" + name);
}

// A file written once per run and removed at the end: prose with LF breaks, zero bytes written
// out, or a hole with a few bytes of text at its end.
class BenchFile {
public:
    enum class Content : std::uint8_t { Prose, Zeros, Sparse, Utf16Prose };

    BenchFile(const std::string &name, std::size_t size, Content content) : m_path(benchPath(name))
    {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        if (content == Content::Prose) {
            std::string text = ordelo::bench::englishText(ordelo::bench::benchBytes(size));
            text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
            out << text;
            m_textSize = text.size();
        } else if (content == Content::Utf16Prose) {
            const std::string text = utf16Prose(ordelo::bench::benchBytes(size));
            out << text;
            // Every unit but the mark is a byte of UTF-8, and each accent two.
            m_textSize = text.size() / 2 - 1 +
                         static_cast<std::size_t>(std::count(text.begin(), text.end(), '\xE9'));
        } else if (content == Content::Zeros) {
            const std::string zeros(std::size_t{8} << 20, '\0');
            for (std::size_t left = ordelo::bench::benchBytes(size); left > 0;) {
                const std::size_t piece = std::min(left, zeros.size());
                out.write(zeros.data(), static_cast<std::streamsize>(piece));
                left -= piece;
            }
        } else {
            const std::string text = "hello";
            out.seekp(static_cast<std::streamoff>(ordelo::bench::benchBytes(size)));
            out << text;
            m_textSize = text.size();
        }
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + m_path.string());
        }
        out.close();
        m_size = fs::file_size(m_path);
    }
    ~BenchFile() { fs::remove(m_path); }
    BenchFile(const BenchFile &) = delete;
    BenchFile &operator=(const BenchFile &) = delete;

    const fs::path &path() const { return m_path; }
    std::size_t size() const { return m_size; }
    // The bytes the text keeps, the NULs dropped.
    std::size_t textSize() const { return m_textSize; }

private:
    fs::path m_path;
    std::size_t m_size = 0;
    std::size_t m_textSize = 0;
};

const BenchFile &prose50()
{
    static const BenchFile file("50.txt", std::size_t{50} << 20, BenchFile::Content::Prose);
    return file;
}

const BenchFile &prose1024()
{
    static const BenchFile file("1024.txt", std::size_t{1} << 30, BenchFile::Content::Prose);
    return file;
}

const BenchFile &zeros1024()
{
    static const BenchFile file("zeros.txt", std::size_t{1} << 30, BenchFile::Content::Zeros);
    return file;
}

const BenchFile &sparse1024()
{
    static const BenchFile file("sparse.txt", std::size_t{1} << 30, BenchFile::Content::Sparse);
    return file;
}

const BenchFile &utf16File200()
{
    static const BenchFile file("utf16.txt", std::size_t{200} << 20,
                                BenchFile::Content::Utf16Prose);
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

// The UTF-16 document as opened, and the bytes a save of it writes: the file's own.
const TextBuffer &openedUtf16()
{
    static const TextBuffer buffer = ordelo::core::readTextFile(utf16File200().path());
    return buffer;
}

const std::string &savedUtf16Bytes()
{
    static const std::string bytes = [] {
        std::ifstream in(utf16File200().path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

// What a save benchmark writes: the document, and the bytes its save gives.
struct SaveCase {
    const TextBuffer &(*document)();
    const std::string &(*bytes)();
};
const SaveCase kProseSave{opened, savedBytes};
const SaveCase kUtf16Save{openedUtf16, savedUtf16Bytes};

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

void BM_ReadYardstick(benchmark::State &state, const BenchFile &(*file)())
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

void BM_ReadTextFile(benchmark::State &state, const BenchFile &(*file)())
{
    double added = 0;
    for (auto _ : state) {
        const double before = residentNow();
        const TextBuffer buffer = ordelo::core::readTextFile(file().path());
        added = statusBytes("VmRSS") - before;
        if (buffer.text().size() != file().textSize()) {
            state.SkipWithError("the text is not the file's");
        }
    }
    reportAdded(state, added, file().size());
}

void reportPeak(benchmark::State &state, double peak, std::size_t bytes)
{
    state.counters["extra_peak_MiB"] = peak / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// One write of the bytes a save writes, then fsync, into the file the save replaces.
void BM_WriteYardstick(benchmark::State &state, const SaveCase &save)
{
    const std::string &bytes = save.bytes();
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
    reportPeak(state, peak, bytes.size());
}

void BM_SaveDocument(benchmark::State &state, const SaveCase &save)
{
    const TextSnapshot snapshot = save.document().snapshot();
    double peak = 0;
    for (auto _ : state) {
        const double base = resetPeak();
        ordelo::core::saveDocument(savePath(), snapshot);
        peak = std::max(peak, statusBytes("VmHWM") - base);
    }
    if (fs::file_size(savePath()) != save.bytes().size()) {
        state.SkipWithError("the file is not the text");
    }
    reportPeak(state, peak, save.bytes().size());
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
BENCHMARK_CAPTURE(BM_ReadYardstick, 1GiBZeros, zeros1024)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_ReadTextFile, 1GiBZeros, zeros1024)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_ReadYardstick, 1GiBSparse, sparse1024)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_ReadTextFile, 1GiBSparse, sparse1024)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_ReadYardstick, Utf16_200MiB, utf16File200)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_ReadTextFile, Utf16_200MiB, utf16File200)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_ReadYardstick, Utf16_200MiB, utf16File200)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_WriteYardstick, 1GiB, kProseSave)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_SaveDocument, 1GiB, kProseSave)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_WriteYardstick, 1GiB, kProseSave)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_WriteYardstick, Utf16_200MiB, kUtf16Save)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_SaveDocument, Utf16_200MiB, kUtf16Save)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_WriteYardstick, Utf16_200MiB, kUtf16Save)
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
    zeros1024();
    sparse1024();
    savedBytes();
    savedUtf16Bytes();
    openedUtf16();
    const int status = ordelo::bench::runCheckedBenchmarks(argc, argv);
    fs::remove(savePath());
    return status;
}
