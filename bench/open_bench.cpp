// Opening a large file as the user gets it, beside the floor of any open: read() of the same
// file into fresh memory. Each measurement runs in a fresh process, so memory figures do not
// inherit each other's heap; the two kinds take turns, so both meet the same machine.
//
//   open_bench [rounds]        the whole comparison (3 rounds unless told)
//   open_bench cypher MiB [rounds]  only the Cypher run, on MiB of prose with CR LF and LF breaks
//   open_bench child MODE FILE one measurement: MODE is load, bare, line or cypher

#include "bench_smoke.h"
#include "child_run.h"
#include "core/cypher.h"
#include "core/text/byte_block.h"
#include "english_text.h"
#include "ui/DocumentFile.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/view/TextView.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr std::size_t kMebibyte = std::size_t{1} << 20;

double systemMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + systemMs();
}

double residentMb()
{
    long pages = 0;
    long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Runs the main loop for a while: the layouts, paints and timers that follow a command.
void runEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU milliseconds a key press costs, with the events that follow it.
double keyCost(QWidget *target, int key, const QString &text)
{
    const double before = cpuMs();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
    runEvents(3000);
    return cpuMs() - before;
}

// The filter's transform of text, to check the run's result against.
std::string cypherOf(const std::string &text)
{
    ordelo::core::CypherStream stream(LetterLimit);
    std::string out(text.size(), '\0');
    out.resize(stream.feed(ordelo::core::CypherPass::Plain, text.data(), text.size(), out.data()));
    return out;
}

// What the result's fresh pages cost alone, the part of the run the filter never pays: a block
// of the result's size from the same allocator, its pages asked for in the run's steps and
// filled once, less the cost of filling it again (writing the bytes themselves, which any
// memory costs), in CPU milliseconds.  Under some hypervisors the first write to a page costs
// far more than the kernel's own part, and that is counted as the program's time.
double freshPagesMs(std::size_t bytes)
{
    constexpr std::size_t kStep = std::size_t{4} << 20;
    ordelo::core::ByteBlock block = ordelo::core::ByteBlock::allocate(bytes);
    const double start = cpuMs();
    for (std::size_t at = 0; at < bytes; at += kStep) {
        block.prefault(at, kStep);
        std::memset(block.data() + at, 1, std::min(kStep, bytes - at));
    }
    const double first = cpuMs() - start;
    const double again = cpuMs();
    std::memset(block.data(), 2, bytes);
    // The bytes are read, so neither fill can be left out.
    const bool filled = bytes == 0 || block.data()[bytes - 1] == 2;
    return filled ? first - (cpuMs() - again) : 0;
}

// Cypherize! on the open document, from Execute until the result window is shown and idle.
int cypherChild(TFrameForm &frame, TEditForm *document)
{
    runEvents(1000);
    const double start = cpuMs();
    const double startInKernel = systemMs();
    frame.Execute1Click();
    runEvents(1000);
    const double spent = cpuMs() - start;
    // The run makes no system call of note: its kernel time is the result's fresh pages.
    const double inKernel = systemMs() - startInKernel;
    TEditForm *result = frame.activeDocument();
    const bool made = frame.documentCount() == 2 && result != document;
    const double fresh = made ? freshPagesMs(result->document().snapshot().size()) : 0;
    const bool ok =
        made && result->document().text().bytes() == cypherOf(document->document().text().text());
    std::printf("cypher_ms %.1f cypher_kernel_ms %.1f fresh_pages_ms %.1f result_ok %d\n", spent,
                inKernel, fresh, ok ? 1 : 0);
    return 0;
}

int child(const QString &mode, const QString &path)
{
    TFrameForm frame;
    frame.setEndHandler([] {});
    frame.show();
    runEvents(300);
    TEditForm *document = frame.createDocument();
    runEvents(300);
    const double residentBefore = residentMb();
    double start = 0;
    double widget = 0;
    std::unique_ptr<char[]> bare;
    qint64 bareSize = 0;
    if (mode == QLatin1String("bare")) {
        start = cpuMs();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return 1;
        }
        // The bytes stay resident until the end, as a document's would.
        bareSize = file.size();
        // Not zeroed first: read() alone fills the fresh pages.
        bare = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(bareSize));
        if (file.read(bare.get(), bareSize) != bareSize) {
            return 1;
        }
    } else {
        start = cpuMs();
        document->LoadFile(path);
    }
    widget = cpuMs() - start;
    if (mode == QLatin1String("cypher")) {
        return cypherChild(frame, document);
    }
    // The events that follow: the first layout and paint of the window.
    runEvents(1000);
    const double total = cpuMs() - start;
    std::printf("cpu_ms %.1f before_events_ms %.1f rss_mb %.1f", total, widget,
                residentMb() - residentBefore);
    if (mode == QLatin1String("line")) {
        // The program must go idle after the open and stay usable.
        const double idleStart = cpuMs();
        runEvents(3000);
        std::printf(" idle_3s_ms %.1f", cpuMs() - idleStart);
        std::printf(" arrow_ms %.1f", keyCost(document->Editor, Qt::Key_Right, QString()));
        std::printf(" letter_ms %.1f", keyCost(document->Editor, Qt::Key_X, QStringLiteral("x")));
    }
    {
        // The prose has no NUL: the document holds the file's bytes as they are, with the
        // letter typed after its first character.  The check's own copies go before the close.
        QFile file(path);
        QByteArray expected = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (mode == QLatin1String("line")) {
            expected.insert(1, 'x');
        }
        const bool kept = !expected.isEmpty() &&
                          (bare ? QByteArrayView(bare.get(), bareSize) == expected
                                : QByteArrayView(document->document().text().bytes()) == expected);
        std::printf(" text_kept %d", kept ? 1 : 0);
    }
    bare.reset();
    // Closed again, the document's memory goes back to the system.
    document->setModified(false);
    document->close();
    runEvents(300);
    std::printf(" closed_rss_mb %.1f\n", residentMb() - residentBefore);
    return 0;
}

using Figures = std::map<std::string, double>;

// What every measurement prints; a line measurement prints the key costs too.
const std::vector<std::string> kFigures = {"cpu_ms", "before_events_ms", "rss_mb", "text_kept",
                                           "closed_rss_mb"};
const std::vector<std::string> kLineFigures = {"idle_3s_ms", "arrow_ms", "letter_ms"};

// Why a measurement is not to be trusted, or nothing when it is.  The child runs under sh, which
// reports a child killed by a signal as a status above 128.
std::string faultOf(int status, const Figures &figures, const char *mode)
{
    if (!WIFEXITED(status)) {
        return "the child was killed by signal " + std::to_string(WTERMSIG(status));
    }
    if (WEXITSTATUS(status) != 0) {
        return "the child ended with status " + std::to_string(WEXITSTATUS(status));
    }
    std::vector<std::string> wanted = kFigures;
    if (std::string(mode) == "cypher") {
        wanted = {"cypher_ms", "cypher_kernel_ms", "fresh_pages_ms", "result_ok"};
        if (figures.count("result_ok") != 0 && figures.at("result_ok") != 1) {
            return "the result window does not hold the filter's result";
        }
    }
    if (std::string(mode) == "line") {
        wanted.insert(wanted.end(), kLineFigures.begin(), kLineFigures.end());
    }
    for (const std::string &name : wanted) {
        if (figures.count(name) == 0) {
            return "the child printed no " + name;
        }
    }
    if (figures.count("text_kept") != 0 && figures.at("text_kept") != 1) {
        return "the document does not hold the file's text";
    }
    return {};
}

// One measurement in a fresh process; its figures by name, or nothing when the child failed
// (what it wrote on its standard error is shown then, and only then: Qt's warnings would bury
// the figures).
std::optional<Figures> measure(const std::string &self, const char *mode, const QString &path)
{
    const std::string log = path.toStdString() + ".log";
    const std::string command =
        "'" + self + "' child " + mode + " '" + path.toStdString() + "' 2>'" + log + "'";
    Figures figures;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        std::fprintf(stderr, "cannot start %s\n", command.c_str());
        return std::nullopt;
    }
    char name[64];
    double value = 0;
    while (std::fscanf(pipe, "%63s %lf", name, &value) == 2) {
        figures[name] = value;
    }
    const std::string fault = faultOf(pclose(pipe), figures, mode);
    if (fault.empty()) {
        return figures;
    }
    std::fprintf(stderr, "%s: %s; its standard error:\n", command.c_str(), fault.c_str());
    if (FILE *errors = std::fopen(log.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, errors)) {
            std::fprintf(stderr, "  %s", line);
        }
        std::fclose(errors);
    }
    return std::nullopt;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool writeFile(const QString &path, const std::string &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
               static_cast<qint64>(bytes.size());
}

using Samples = std::map<std::string, std::vector<double>>;

// Adds a measurement's figures; false when it failed.
bool add(Samples &samples, const std::optional<Figures> &figures)
{
    if (!figures) {
        return false;
    }
    for (const auto &[name, value] : *figures) {
        samples[name].push_back(value);
    }
    return true;
}

// False when any measurement failed.
bool compareOpen(const std::string &self, const QString &path, std::size_t mebibytes, int rounds)
{
    Samples load;
    Samples bare;
    for (int i = 0; i < rounds; ++i) {
        // Alternating which goes first, so neither always meets a warmer page cache.
        const bool loadFirst = i % 2 == 0;
        const char *first = loadFirst ? "load" : "bare";
        const char *second = loadFirst ? "bare" : "load";
        if (!add(loadFirst ? load : bare, measure(self, first, path)) ||
            !add(loadFirst ? bare : load, measure(self, second, path))) {
            return false;
        }
    }
    const double loadCpu = median(load["cpu_ms"]);
    const double bareCpu = median(bare["cpu_ms"]);
    const double loadRss = median(load["rss_mb"]);
    const double bareRss = median(bare["rss_mb"]);
    std::printf(
        "%zu MiB: open %.0f ms CPU (%.0f before events), read() %.0f ms (%.0f), "
        "open / read() = %.2f; resident after open %.0f MB, read() %.0f MB, open / read() = "
        "%.2f; after closing %.0f MB more than before opening\n",
        mebibytes, loadCpu, median(load["before_events_ms"]), bareCpu,
        median(bare["before_events_ms"]), loadCpu / bareCpu, loadRss, bareRss, loadRss / bareRss,
        median(load["closed_rss_mb"]));
    std::fflush(stdout);
    return true;
}

// False when the measurement failed.
bool singleLine(const std::string &self, const QString &path, std::size_t mebibytes)
{
    std::optional<Figures> measured = measure(self, "line", path);
    if (!measured) {
        return false;
    }
    Figures &figures = *measured;
    std::printf("%zu MiB in one line: open %.0f ms CPU, then %.0f ms CPU in 3 s idle, an arrow "
                "key %.0f ms, a letter %.0f ms (each with 3 s of events after it), text kept "
                "whole: %s; after closing %.0f MB more than before opening\n",
                mebibytes, figures["cpu_ms"], figures["idle_3s_ms"], figures["arrow_ms"],
                figures["letter_ms"], figures["text_kept"] > 0 ? "yes" : "no",
                figures["closed_rss_mb"]);
    std::fflush(stdout);
    return true;
}

// The filter as a child with its output on /dev/null, or in a file like the result window's
// memory, fresh pages the kernel clears: its processor time in milliseconds, or a negative one
// when it failed.
double filterMs(const QString &path, const std::string &output = "/dev/null")
{
    const std::string file = path.toStdString();
    const ordelo::bench::ChildUsage usage =
        ordelo::bench::runChild({ORDELO_CYPHER_PATH, file}, -1, output);
    if (!usage.ok) {
        std::fprintf(stderr, "ordelo-cypher %s failed\n", file.c_str());
        return -1;
    }
    return usage.cpuSeconds * 1e3;
}

// Cypherize! from Execute to the idle result window beside ordelo-cypher on the same file,
// taking turns; false when any measurement failed.  The ratios come twice: as measured, and
// without the result's fresh pages, which the filter with its one buffer never needs.
bool compareCypher(const std::string &self, const QString &path, const char *name, int rounds)
{
    std::vector<double> run;
    std::vector<double> kernel;
    std::vector<double> fresh;
    std::vector<double> ownWork;
    std::vector<double> filter;
    std::vector<double> filed;
    const std::string output = path.toStdString() + ".out";
    for (int i = 0; i < rounds; ++i) {
        const std::optional<Figures> figures = measure(self, "cypher", path);
        const double filtered = filterMs(path);
        const double written = filterMs(path, output);
        std::remove(output.c_str());
        if (!figures || filtered < 0 || written < 0) {
            return false;
        }
        run.push_back(figures->at("cypher_ms"));
        kernel.push_back(figures->at("cypher_kernel_ms"));
        fresh.push_back(figures->at("fresh_pages_ms"));
        ownWork.push_back(figures->at("cypher_ms") - figures->at("fresh_pages_ms"));
        filter.push_back(filtered);
        filed.push_back(written);
    }
    const double filterMedian = median(filter);
    const double filedMedian = median(filed);
    std::printf("Cypher run, %s: %.0f ms CPU from Execute to the idle result window (%.0f ms of "
                "it in the kernel); ordelo-cypher to /dev/null %.0f ms, run / filter = %.2f; to "
                "a file %.0f ms, run / filter = %.2f\n",
                name, median(run), median(kernel), filterMedian, median(run) / filterMedian,
                filedMedian, median(run) / filedMedian);
    std::printf("  without the result's fresh pages (%.0f ms alone): %.0f ms, run / filter = "
                "%.2f to /dev/null, %.2f to a file (medians of %d)\n",
                median(fresh), median(ownWork), median(ownWork) / filterMedian,
                median(ownWork) / filedMedian, rounds);
    std::fflush(stdout);
    return true;
}

// The processor the figures were taken on: its model as /proc/cpuinfo names it.
std::string processorModel()
{
    // /proc files claim no size, so they are read line by line to their end.
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        const std::size_t colon = line.find(':');
        if (line.rfind("model name", 0) == 0 && colon != std::string::npos) {
            const std::size_t from = line.find_first_not_of(" \t", colon + 1);
            return from == std::string::npos ? "unknown" : line.substr(from);
        }
    }
    return "unknown";
}

// The run over prose of the given size with CR LF breaks and with LF ones.
bool cypherRuns(const std::string &self, const QTemporaryDir &folder, std::size_t mebibytes,
                int rounds)
{
    std::printf("nproc %ld, processor %s\n", sysconf(_SC_NPROCESSORS_ONLN),
                processorModel().c_str());
    std::string text = ordelo::bench::englishText(ordelo::bench::benchBytes(mebibytes * kMebibyte));
    const QString path = folder.filePath(QStringLiteral("cypher.txt"));
    const std::string size = std::to_string(mebibytes) + " MiB";
    if (!writeFile(path, text) || !compareCypher(self, path, (size + " CR LF").c_str(), rounds)) {
        return false;
    }
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    const bool ok =
        writeFile(path, text) && compareCypher(self, path, (size + " LF").c_str(), rounds);
    QFile::remove(path);
    return ok;
}

int driver(const std::string &self, int rounds)
{
    QTemporaryDir folder;
    if (!folder.isValid()) {
        return 1;
    }
    for (const std::size_t mebibytes : {10, 50}) {
        const QString path = folder.filePath(QStringLiteral("text%1.txt").arg(mebibytes));
        if (!writeFile(path, ordelo::bench::englishText(
                                 ordelo::bench::benchBytes(mebibytes * kMebibyte)))) {
            return 1;
        }
        if (!compareOpen(self, path, mebibytes, rounds)) {
            return 1;
        }
        QFile::remove(path);
    }
    // Prose with its line breaks taken out, as a minified file holds it.
    std::string line = ordelo::bench::englishText(ordelo::bench::benchBytes(10 * kMebibyte));
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    const QString path = folder.filePath(QStringLiteral("line.txt"));
    if (!writeFile(path, line)) {
        return 1;
    }
    if (!singleLine(self, path, 10)) {
        return 1;
    }
    return cypherRuns(self, folder, 50, rounds) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "child") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        QApplication app(argc, argv);
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    const bool cypherOnly = argc > 2 && std::string(argv[1]) == "cypher";
    const int roundsAt = cypherOnly ? 3 : 1;
    const int rounds = argc > roundsAt ? std::max(1, std::atoi(argv[roundsAt])) : 3;
    char buffer[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return 1;
    }
    const std::string self(buffer, static_cast<std::size_t>(n));
    if (cypherOnly) {
        const QTemporaryDir folder;
        const auto mebibytes = static_cast<std::size_t>(std::max(1, std::atoi(argv[2])));
        return folder.isValid() && cypherRuns(self, folder, mebibytes, rounds) ? 0 : 1;
    }
    return driver(self, rounds);
}
