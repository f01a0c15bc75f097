// Save as the user gets it, beside the bare work it cannot avoid: encoding the same text and one
// write of the bytes, synced.  Usage: save_bench [FOLDER [MEBIBYTES]]; the folder decides the
// disk (default: the system's temporary folder).

#include "core/text_format.h"
#include "english_text.h"
#include "ui/DocumentSave.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/Texts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>

namespace {

constexpr std::size_t kMebibyte = std::size_t{1} << 20;
// Odd on purpose, so median takes one middle value: of five sorted times it returns the third.
constexpr int kRounds = 5;

// Processor time of the whole process, every thread included, so work done on helper threads
// counts too; 2 s and 500000000 ns give 2.5.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Only differences of this value mean anything, since the steady clock's epoch is unspecified;
// unlike the system clock it never jumps back.
double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A field of /proc/self/status in KiB.
long statusKib(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            // The text after "Field:" is parsed by stol, which skips the spaces and stops at "
            // kB", so "VmHWM:   12345 kB" gives 12345; an absent field gives -1.
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// Gives free memory back and starts the peak afresh, so that the next peak is the work's own.
long resetPeak()
{
    // malloc_trim(0) hands free heap pages back to the system, and writing 5 to clear_refs makes
    // Linux reset VmHWM to the current resident size, so the peak read later reflects only what
    // follows.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    // The resident size read here is the baseline, taken after the reset, that measure subtracts
    // from the later peak.
    return statusKib("VmRSS");
}

struct Figures {
    double cpu = 0;
    double wall = 0;
    long extraKib = 0;
};

// The peak is reset before the clocks start, so the trim is not timed; extraKib is the peak during
// work minus the resident size before it, and stays small when the work reuses memory already
// held.
template <class Work> Figures measure(Work &&work)
{
    const long base = resetPeak();
    const double cpu = cpuSeconds();
    const double wall = wallSeconds();
    work();
    Figures figures;
    figures.cpu = cpuSeconds() - cpu;
    figures.wall = wallSeconds() - wall;
    figures.extraKib = statusKib("VmHWM") - base;
    return figures;
}

// The bare work: encode the whole text at once and write it in one go, synced.
void bareSave(const QString &raw, const QByteArray &path)
{
    std::string bytes;
    const std::u16string_view view = ordelo::utf16View(raw);
    if (!ordelo::core::encodeText(view, bytes).ok) {
        std::abort();
    }
    // O_TRUNC lets every round overwrite the same file; a failed open skips the loop and aborts at
    // the fsync check.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so it repeats from the first unwritten byte until all
    // are written.
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync puts the time to reach the disk inside the bare figure as well.
    if (fd < 0 || ::fsync(fd) != 0) {
        std::abort();
    }
    ::close(fd);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One row of the report: every round's times are kept for the median, but only the largest extra
// peak.
struct Series {
    const char *name;
    std::vector<double> cpu, wall;
    long extraKib = 0;

    void add(const Figures &figures)
    {
        cpu.push_back(figures.cpu);
        wall.push_back(figures.wall);
        extraKib = std::max(extraKib, figures.extraKib);
    }
    // With a yardstick the medians are also shown as ratios, e.g. a save with 0.6 s of processor
    // time against a bare 0.3 s prints 2.00x.
    void print(const Series *yardstick) const
    {
        std::printf("%-34s cpu %6.3f s  wall %6.3f s  extra peak %7.1f MiB", name, median(cpu),
                    median(wall), double(extraKib) / 1024.0);
        if (yardstick) {
            std::printf("  ratio cpu %.2fx wall %.2fx", median(cpu) / median(yardstick->cpu),
                        median(wall) / median(yardstick->wall));
        }
        std::printf("\n");
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Without a platform chosen by the caller, Qt draws offscreen, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The folder's place decides the disk measured; XXXXXX becomes a unique name, and the folder
    // goes when it is destroyed.
    QTemporaryDir folder(
        QDir(args.size() > 1 ? args[1] : QDir::tempPath()).filePath("save.XXXXXX"));
    const std::size_t mebibytes = args.size() > 2 ? args[2].toULong() : 50;
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a folder for the files\n");
        return 1;
    }

    TFrameForm frame;
    frame.show();
    frame.New1->trigger();
    TEditForm *document = frame.activeDocument();
    const std::string english = ordelo::bench::englishText(mebibytes * kMebibyte);
    if (!document->setText(QString::fromLatin1(english.data(), qsizetype(english.size())))) {
        std::fprintf(stderr, "the document refused the prose\n");
        return 1;
    }
    QCoreApplication::processEvents();
    const QString raw = document->text();

    const QString path = folder.filePath("document.txt");
    const QByteArray barePath = QFile::encodeName(folder.filePath("bare.txt"));
    const QString linked = folder.filePath("linked.txt");
    // Both files exist before the first round, so every save meets a file already there; linked
    // then gets a second name, giving it two hard links.
    bareSave(raw, QFile::encodeName(path));
    bareSave(raw, QFile::encodeName(linked));
    const QString otherName = folder.filePath("other-name.txt");
    if (::link(QFile::encodeName(linked).constData(), QFile::encodeName(otherName).constData()) !=
        0) {
        std::fprintf(stderr, "cannot make the second name of the linked file\n");
        return 1;
    }

    Series bare{"bare encode + write + fsync", {}, {}};
    Series renamed{"Save (new file renamed over)", {}, {}};
    Series inPlace{"Save (hard link: in place)", {}, {}};
    // All three kinds take turns within each round, so every kind meets the same state of the
    // machine.
    for (int round = 0; round < kRounds; ++round) {
        bare.add(measure([&] { bareSave(raw, barePath); }));
        renamed.add(
            measure([&] { ordelo::saveDocumentFile(path, document->document().snapshot()); }));
        inPlace.add(
            measure([&] { ordelo::saveDocumentFile(linked, document->document().snapshot()); }));
    }
    std::printf("%zu MiB of CR LF text in %s, median of %d rounds\n", mebibytes,
                qPrintable(folder.path()), kRounds);
    bare.print(nullptr);
    renamed.print(&bare);
    inPlace.print(&bare);
    // The text's lines end with CR LF, so every save writes it back byte for byte; the hard
    // link's other name sees the in-place save.
    const auto holdsText = [&english](const QString &name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) && file.readAll() == QByteArrayView(english);
    };
    bool same = true;
    // barePath is decoded back to a name so all four files are read through QFile and compared
    // with the prose byte for byte.
    for (const QString &name : {path, QFile::decodeName(barePath), linked, otherName}) {
        if (!holdsText(name)) {
            std::printf("%s does not hold the text\n", qPrintable(name));
            same = false;
        }
    }
    document->setModified(false);
    return same ? 0 : 1;
}
