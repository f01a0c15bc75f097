// Printing 50 MiB of prose to PDF through the text engine, a line or piece at a time: processor
// time and the peak resident memory the print adds.

#include "bench_smoke.h"
#include "core/text/byte_block.h"
#include "core/text/text_buffer.h"
#include "english_text.h"
#include "ui/Printing.h"
#include "widget_bench.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <string>

#include <QFileInfo>
#include <QFont>
#include <QPrinter>
#include <QTemporaryDir>

namespace {

constexpr double kMebibyte = 1024.0 * 1024.0;

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A field of /proc/self/status in bytes.
double statusBytes(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stod(line.substr(field.size() + 1)) * 1024.0;
        }
    }
    return -1;
}

struct Figures {
    double cpu = 0;
    double extraPeak = 0;
    double pdfBytes = 0;
};

// Times work and the peak memory it adds above what is resident before it, with the peak
// started afresh; the PDF at path is measured and removed after.
Figures measure(const QString &path, const std::function<void()> &work)
{
    // Freed memory goes back first, so only what the print itself makes resident counts.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double base = statusBytes("VmRSS");
    const double start = cpuSeconds();
    work();
    Figures figures;
    figures.cpu = cpuSeconds() - start;
    figures.extraPeak = statusBytes("VmHWM") - base;
    figures.pdfBytes = static_cast<double>(QFileInfo(path).size());
    QFile::remove(path);
    return figures;
}

ordelo::core::TextBuffer proseBuffer(std::size_t size)
{
    const std::string text = ordelo::bench::englishText(size);
    ordelo::core::ByteBlock block = ordelo::core::ByteBlock::allocate(text.size());
    std::memcpy(block.data(), text.data(), text.size());
    return ordelo::core::TextBuffer::adopt(std::move(block), text.size());
}

void toPdf(QPrinter &printer, const QString &path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
}

const QFont &paperFont()
{
    static const QFont font(QStringLiteral("DejaVu Sans Mono"), 10);
    return font;
}

void report(benchmark::State &state, const std::string &prefix, const Figures &figures,
            double bytes)
{
    state.counters[prefix + "cpu_s"] = figures.cpu;
    state.counters[prefix + "cpu_s_per_mib"] = figures.cpu / (bytes / kMebibyte);
    state.counters[prefix + "extra_peak_mib"] = figures.extraPeak / kMebibyte;
    state.counters[prefix + "extra_peak_per_text_mib"] = figures.extraPeak / bytes;
    state.counters[prefix + "pdf_mib"] = figures.pdfBytes / kMebibyte;
}

void BM_Print(benchmark::State &state)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("print.pdf"));
    const ordelo::core::TextBuffer big = proseBuffer(ordelo::bench::benchBytes(50 << 20));
    Figures engine;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        toPdf(printer, path);
        engine = measure(path, [&] {
            ordelo::printSnapshot(printer, big.text(), paperFont(), Qt::black,
                                  QStringLiteral("prose.txt"));
        });
        if (engine.pdfBytes <= 0) {
            state.SkipWithError("the print wrote no PDF");
        }
    }
    report(state, "engine_", engine, static_cast<double>(big.text().size()));
}
BENCHMARK(BM_Print)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return ordelo::bench::runWidgetBenchmarks(argc, argv);
}
