// Opening and saving a 50 MB UTF-8 document beside a 50 MB 8-bit one, taking turns so that
// both meet the same machine: the whole open (read, decode, fill the editor, first layout),
// the read and decode alone, and the encode of a save.  On a shared machine the wall clock
// mostly measures the neighbours, so the ratios are given for the user-interface thread's CPU time
// too.

#include "bench_smoke.h"
#include "english_text.h"
#include "ui/DocumentFile.h"
#include "ui/DocumentSave.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "widget_bench.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <time.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// 50 MB, or a token size when the test suite runs the benchmark once to prove it works.
const std::size_t kSize = ordelo::bench::benchBytes(std::size_t{50} << 20);

// Every byte a save of the document would write, drained from the save's own source.
std::size_t encodedSize(TEditForm &document)
{
    ordelo::DocumentBytes bytes(*document.Editor->document(), document.FileName,
                                document.textKind());
    std::size_t total = 0;
    for (std::string_view piece = bytes.next(); !piece.empty(); piece = bytes.next()) {
        total += piece.size();
    }
    return total;
}

// English prose where every fortieth "e" is an "é", written as accent.
std::string accentedText(std::string_view accent)
{
    std::string text = ordelo::bench::englishText(kSize);
    std::string out;
    out.reserve(text.size() + text.size() / 100);
    int seen = 0;
    for (const char c : text) {
        if (c == 'e' && ++seen % 40 == 0) {
            out += accent;
        } else {
            out.push_back(c);
        }
    }
    // Cut at a line's end, so no sequence is split.
    out.resize(out.rfind("\r\n", kSize) + 2);
    return out;
}

// Lines of Chinese characters in groups of four: three bytes each, a third of the characters.
std::string cjkText()
{
    ordelo::bench::Random random;
    std::string text;
    text.reserve(kSize + 128);
    while (text.size() < kSize) {
        for (int group = 0; group < 6; ++group) {
            for (int k = 0; k < 4; ++k) {
                const char32_t code = 0x4E00 + random.next() % 0x5000;
                text.push_back(static_cast<char>(0xE0 | (code >> 12)));
                text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            }
            text += group == 5 ? "\r\n" : " ";
        }
    }
    return text;
}

struct Stage {
    QTemporaryDir folder;
    TFrameForm frame;
    QString eightBit;
    QString utf8Accents;
    QString utf8Cjk;

    Stage()
    {
        frame.setEndHandler([] {});
        frame.show();
        eightBit = write("8bit.txt", accentedText("\xE9"));
        utf8Accents = write("utf8.txt", accentedText("\xC3\xA9"));
        utf8Cjk = write("cjk.txt", cjkText());
    }

    QString write(const char *name, const std::string &bytes)
    {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
                static_cast<qint64>(bytes.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        }
        return path;
    }
};

// Made on first use and destroyed by main while the application still exists.
std::unique_ptr<Stage> g_stage;

Stage &stage()
{
    if (!g_stage) {
        g_stage = std::make_unique<Stage>();
    }
    return *g_stage;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

struct Cost {
    Ms wall{0};
    Ms cpu{0};
    Cost &operator+=(const Cost &other)
    {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

Ms threadCpu()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return Ms(static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6);
}

Cost timed(const std::function<void()> &work)
{
    const Clock::time_point start = Clock::now();
    const Ms cpuStart = threadCpu();
    work();
    return {Clock::now() - start, threadCpu() - cpuStart};
}

void report(benchmark::State &state, const Cost &eight, const Cost &utf8)
{
    const auto n = static_cast<double>(state.iterations());
    state.counters["eight_bit_ms"] = eight.wall.count() / n;
    state.counters["utf8_ms"] = utf8.wall.count() / n;
    state.counters["eight_bit_cpu_ms"] = eight.cpu.count() / n;
    state.counters["utf8_cpu_ms"] = utf8.cpu.count() / n;
    state.counters["utf8_over_eight_bit"] = utf8.wall.count() / eight.wall.count();
    state.counters["utf8_over_eight_bit_cpu"] = utf8.cpu.count() / eight.cpu.count();
}

// The open as the user gets it, up to the first layout; the window goes again afterwards.
Cost openOnce(const QString &path)
{
    Stage &s = stage();
    TEditForm *document = s.frame.createDocument();
    settle();
    const Cost took = timed([&] {
        document->LoadFile(path);
        settle();
    });
    document->setModified(false);
    document->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return took;
}

Cost decodeOnce(const QString &path)
{
    return timed([&] {
        ordelo::core::TextKind kind{};
        const QString text = ordelo::decodeDocument(ordelo::readDocumentFile(path), kind);
        benchmark::DoNotOptimize(text.constData());
    });
}

// Each iteration does the 8-bit file and the UTF-8 one, in turns, and reports the ratio.
void besideEightBit(benchmark::State &state, const QString &utf8, Cost (*once)(const QString &))
{
    Cost eight, other;
    bool eightFirst = true;
    for (auto _ : state) {
        if (eightFirst) {
            eight += once(stage().eightBit);
            other += once(utf8);
        } else {
            other += once(utf8);
            eight += once(stage().eightBit);
        }
        eightFirst = !eightFirst;
    }
    report(state, eight, other);
}

void BM_OpenAccents(benchmark::State &state)
{
    besideEightBit(state, stage().utf8Accents, openOnce);
}

void BM_OpenCjk(benchmark::State &state)
{
    besideEightBit(state, stage().utf8Cjk, openOnce);
}

void BM_DecodeAccents(benchmark::State &state)
{
    besideEightBit(state, stage().utf8Accents, decodeOnce);
}

void BM_DecodeCjk(benchmark::State &state)
{
    besideEightBit(state, stage().utf8Cjk, decodeOnce);
}

// The encode step of a save, from a document opened once.
void BM_EncodeAccents(benchmark::State &state)
{
    Stage &s = stage();
    TEditForm *eight = s.frame.createDocument();
    eight->LoadFile(s.eightBit);
    TEditForm *utf8 = s.frame.createDocument();
    utf8->LoadFile(s.utf8Accents);
    Cost eightCost, utf8Cost;
    for (auto _ : state) {
        eightCost += timed([&] { benchmark::DoNotOptimize(encodedSize(*eight)); });
        utf8Cost += timed([&] { benchmark::DoNotOptimize(encodedSize(*utf8)); });
    }
    report(state, eightCost, utf8Cost);
    for (TEditForm *document : {eight, utf8}) {
        document->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What deciding the kind adds to an 8-bit open at worst: an ASCII-only file is scanned whole
// before it is decoded as today.
void BM_KindScanOfAsciiOnly(benchmark::State &state)
{
    const std::string text = ordelo::bench::englishText(kSize);
    const QString path = stage().write("ascii.txt", text);
    Cost scan, decode;
    for (auto _ : state) {
        scan += timed([&] { benchmark::DoNotOptimize(ordelo::core::textKindOf(text)); });
        decode += timed([&] { decodeOnce(path); });
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["scan_cpu_ms"] = scan.cpu.count() / n;
    state.counters["read_decode_cpu_ms"] = decode.cpu.count() / n;
    state.counters["scan_over_read_decode_cpu"] = scan.cpu.count() / decode.cpu.count();
}

BENCHMARK(BM_KindScanOfAsciiOnly)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_DecodeAccents)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_DecodeCjk)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_OpenAccents)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_OpenCjk)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_EncodeAccents)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return ordelo::bench::runWidgetBenchmarks(argc, argv, [] { g_stage.reset(); });
}
