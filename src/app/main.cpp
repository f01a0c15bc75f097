#include "ui/DocumentJournal.h"
#include "ui/ErrorReport.h"
#include "ui/FilePath.h"
#include "ui/MDIFrame.h"
#include "ui/QtPlatform.h"
#include "ui/Recovery.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QByteArrayList>
#include <QIcon>

namespace {

constexpr std::string_view kUsage = "Usage: ordelo [FILE...]\n";

constexpr std::string_view kHelp =
    "Opens each FILE in a document window of its own, in the order given.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --         take every argument after it as a FILE\n";

constexpr std::string_view kVersion = "ordelo " ORDELO_VERSION "\n";

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct CommandLine {
    std::vector<std::string> files;
    int exitCode = -1; // set when the program must leave at once
};

int print(std::FILE *stream, std::string_view text, int code)
{
    const bool written =
        std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
    return written ? code : kExitFailure;
}

// Read before Qt starts, so --help needs no display; Qt's own options are unknown here.
CommandLine parseCommandLine(int argc, char **argv)
{
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
            line.files.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            line.exitCode = print(stdout, std::string(kUsage) + "\n" + std::string(kHelp), kExitOk);
            return line;
        } else if (arg == "--version") {
            line.exitCode = print(stdout, kVersion, kExitOk);
            return line;
        } else {
            const std::string message = "ordelo: unknown option '" + std::string(arg) + "'\n" +
                                        std::string(kUsage) +
                                        "Try 'ordelo --help' for more information.\n";
            line.exitCode = print(stderr, message, kExitUsage);
            return line;
        }
    }
    return line;
}

} // namespace

int main(int argc, char *argv[])
{
    const CommandLine line = parseCommandLine(argc, argv);
    if (line.exitCode >= 0) {
        return line.exitCode;
    }

    // Before Qt starts: nothing of Qt's may read or write the user's settings first.
    ordelo::keepNoSettingsFiles();

    // Qt gets no arguments, so its own options (-reverse, -style...) are never acted on.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("ordelo"));
    // No display name: Qt would append it to every dialog's title ("Confirm — Ordelo").
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ordelo.xpm")));
    // The program ends when Exit is agreed, not when a window happens to close.
    QApplication::setQuitOnLastWindowClosed(false);

    // Every changed document keeps a journal, so a program that dies loses nothing typed.
    ordelo::setJournalsEnabled(true);
    TFrameForm frame;
    frame.show();
    // The names stay the bytes they were given: decoded, a name that is not UTF-8 would become
    // another one.
    QByteArrayList files;
    for (const std::string &file : line.files) {
        files << ordelo::absolutePath(QByteArray::fromStdString(file));
    }
    // Opened once the loop runs, each as Open would with that path chosen.
    QMetaObject::invokeMethod(
        &frame,
        [&frame, files] {
            ordelo::guarded(&frame, [&] { ordelo::offerRecovery(frame); });
            for (const QByteArray &file : files) {
                ordelo::guarded(&frame, [&] { frame.openPath(file); });
            }
        },
        Qt::QueuedConnection);
    return QApplication::exec();
}
