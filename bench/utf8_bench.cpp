// Opening and saving a 50 MB UTF-8 document beside a 50 MB 8-bit one, taking turns so that
// both meet the same machine: the whole open (read, decode, fill the editor, first layout),
// the read and decode alone, and the encode of a save.  On a shared machine the wall clock
// mostly measures the neighbours, so the ratios are given for the user-interface thread's CPU time
// too.

#include "bench_smoke.h"
#include "core/text/document_file.h"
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
#include <QTemporaryDir>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// 50 MB, or a token size when the test suite runs the benchmark once to prove it works.
const std::size_t kSize = ordelo::bench::benchBytes(std::size_t{50} << 20);

// Every byte a save of the document would write, drained from the save's own source.
std::size_t encodedSize(TEditForm &document)
{
    ordelo::core::SnapshotBytes bytes(document.document().snapshot());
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

using ordelo::core::TextKind;

// A file of the benchmark and what opening it must give.
struct Sample {
    QString path;
    QString text; // as the document window gives it back: the file's characters, CR LF kept
    TextKind kind = TextKind::EightBit;
    qint64 size = 0;
};

struct Stage {
    QTemporaryDir folder;
    TFrameForm frame;
    Sample eightBit;
    Sample utf8Accents;
    Sample utf8Cjk;
    bool written = true;

    Stage()
    {
        frame.setEndHandler([] {});
        frame.show();
        const std::string eight = accentedText("\xE9");
        eightBit = {write("8bit.txt", eight),
                    QString::fromLatin1(eight.data(), qsizetype(eight.size())), TextKind::EightBit,
                    qint64(eight.size())};
        utf8Accents = utf8Sample("utf8.txt", accentedText("\xC3\xA9"));
        utf8Cjk = utf8Sample("cjk.txt", cjkText());
    }

    Sample utf8Sample(const char *name, const std::string &bytes)
    {
        return {write(name, bytes), QString::fromUtf8(bytes.data(), qsizetype(bytes.size())),
                TextKind::Utf8, qint64(bytes.size())};
    }

    QString write(const char *name, const std::string &bytes)
    {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
                static_cast<qint64>(bytes.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            written = false;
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
// right turns false when the document does not hold the file's text as its kind.
Cost openOnce(const Sample &sample, bool &right)
{
    Stage &s = stage();
    TEditForm *document = s.frame.createDocument();
    settle();
    const Cost took = timed([&] {
        document->LoadFile(sample.path);
        settle();
    });
    right = right && document->textKind() == sample.kind && document->text() == sample.text;
    document->setModified(false);
    document->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return took;
}

// The decoder's text keeps the file's line breaks, so it too must be the file's characters.
Cost decodeOnce(const Sample &sample, bool &right)
{
    TextKind kind{};
    QString text;
    const Cost took = timed([&] {
        const ordelo::core::TextBuffer buffer = ordelo::readDocumentFile(sample.path);
        kind = buffer.kind();
        text = ordelo::decodeText(buffer.text().bytes(), kind);
        benchmark::DoNotOptimize(text.constData());
    });
    right = right && kind == sample.kind && text == sample.text;
    return took;
}

// Each iteration does the 8-bit file and the UTF-8 one, in turns, and reports the ratio.
void besideEightBit(benchmark::State &state, const Sample &utf8,
                    Cost (*once)(const Sample &, bool &))
{
    if (!stage().written) {
        state.SkipWithError("the files could not be written");
        return;
    }
    Cost eight, other;
    bool eightFirst = true;
    bool right = true;
    for (auto _ : state) {
        if (eightFirst) {
            eight += once(stage().eightBit, right);
            other += once(utf8, right);
        } else {
            other += once(utf8, right);
            eight += once(stage().eightBit, right);
        }
        eightFirst = !eightFirst;
    }
    if (!right) {
        state.SkipWithError("a file did not give back its text and kind");
        return;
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
    eight->LoadFile(s.eightBit.path);
    TEditForm *utf8 = s.frame.createDocument();
    utf8->LoadFile(s.utf8Accents.path);
    Cost eightCost, utf8Cost;
    std::size_t eightSize = 0;
    std::size_t utf8Size = 0;
    for (auto _ : state) {
        eightCost += timed([&] { eightSize = encodedSize(*eight); });
        utf8Cost += timed([&] { utf8Size = encodedSize(*utf8); });
    }
    // The files end their lines with CR LF, so a save writes them back byte for byte.
    if (!s.written || eightSize != std::size_t(s.eightBit.size) ||
        utf8Size != std::size_t(s.utf8Accents.size)) {
        state.SkipWithError("a save would not write the file's bytes back");
    } else {
        report(state, eightCost, utf8Cost);
    }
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
    const Sample ascii{path, QString::fromLatin1(text.data(), qsizetype(text.size())),
                       TextKind::EightBit, qint64(text.size())};
    Cost scan, decode;
    TextKind kind = TextKind::Utf8;
    bool right = true;
    for (auto _ : state) {
        scan += timed([&] { kind = ordelo::core::textKindOf(text); });
        decode += timed([&] { decodeOnce(ascii, right); });
    }
    if (kind != TextKind::EightBit || !right) {
        state.SkipWithError("an ASCII-only file did not read as 8-bit text");
        return;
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
