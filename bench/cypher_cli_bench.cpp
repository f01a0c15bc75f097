// ordelo-cypher on large files beside `cat FILE > /dev/null`: CPU time and peak memory of the
// child process, from wait4; the same text as UTF-16 too, beside cat of that file.  Usage:
// cypher_cli_bench [FOLDER [MiB...]]; the text files are written into FOLDER (default /tmp) once
// and kept for the next run; ORDELO_CYPHER names another build of the program to measure.
#include "child_run.h"
#include "english_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

using Usage = ordelo::bench::ChildUsage;

Usage measure(const std::vector<std::string> &args, int inputFd = -1)
{
    return ordelo::bench::runChild(args, inputFd);
}

// Standard input of the measured program from a pipe that `cat FILE` fills; the feeder too must
// end well.
Usage measureFromPipe(const std::vector<std::string> &args, const fs::path &file)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string path = file.string();
    char *catArgv[] = {const_cast<char *>("cat"), const_cast<char *>(path.c_str()), nullptr};
    pid_t feeder = 0;
    const int spawned = posix_spawnp(&feeder, "cat", &actions, nullptr, catArgv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    Usage usage = measure(args, fds[0]);
    int status = 0;
    const bool fed = spawned == 0 && waitpid(feeder, &status, 0) == feeder && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
    usage.ok = usage.ok && fed;
    return usage;
}

// Prints one line of figures; false when a run of the program failed (the suite's smoke run
// must fail with it).
bool report(const char *what, std::size_t mib, const Usage &usage, double yardstick)
{
    std::printf("%-34s %5zu MiB  %7.3f CPU s  %8.0f MiB/CPU-s  %6.1f MiB peak  %6.1fx cat%s\n",
                what, mib, usage.cpuSeconds,
                usage.cpuSeconds > 0 ? static_cast<double>(mib) / usage.cpuSeconds : 0.0,
                usage.peakMiB, yardstick > 0 ? usage.cpuSeconds / yardstick : 0.0,
                usage.ok ? "" : "  (FAILED)");
    return usage.ok;
}

// The best of a few runs, as the least disturbed by the other work on the machine.
template <class Run> Usage best(Run run)
{
    Usage result = run();
    for (int round = 1; round < 3; ++round) {
        const Usage next = run();
        if (next.cpuSeconds < result.cpuSeconds) {
            result.cpuSeconds = next.cpuSeconds;
        }
        result.peakMiB = std::max(result.peakMiB, next.peakMiB);
        result.ok = result.ok && next.ok;
    }
    return result;
}

// The prose as a UTF-16 LE file, its mark first: each ASCII byte a unit.  Empty when it cannot
// be written.
fs::path utf16File(const fs::path &prose)
{
    fs::path path = prose;
    path.replace_extension(".utf16le.txt");
    const std::uintmax_t size = 2 + 2 * fs::file_size(prose);
    if (fs::exists(path) && fs::file_size(path) == size) {
        return path;
    }
    std::ifstream in(prose, std::ios::binary);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "\xFF\xFE";
    std::string block(std::size_t{1} << 20, '\0');
    std::string wide;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        wide.clear();
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            wide += block[static_cast<std::size_t>(i)];
            wide += '\0';
        }
        out.write(wide.data(), static_cast<std::streamsize>(wide.size()));
    }
    out.close();
    if (!out) {
        fs::remove(path);
        return {};
    }
    return path;
}

// The filter on the UTF-16 form of the prose beside cat of it: read ahead (a file), decided by
// the mark alone (a pipe), and both passes.
bool measureUtf16(const std::string &cypher, const fs::path &prose, std::size_t mib)
{
    const fs::path path = utf16File(prose);
    if (path.empty()) {
        std::fprintf(stderr, "cannot write the UTF-16 text beside %s\n", prose.c_str());
        return false;
    }
    const std::string file = path.string();
    measure({"cat", file});
    const Usage cat = best([&] { return measure({"cat", file}); });
    bool ok = report("cat UTF16", mib * 2, cat, cat.cpuSeconds);
    const Usage plain = best([&] { return measure({cypher, file}); });
    ok = report("ordelo-cypher UTF16", mib * 2, plain, cat.cpuSeconds) && ok;
    const Usage piped = best([&] { return measureFromPipe({cypher}, path); });
    ok = report("cat UTF16 | ordelo-cypher", mib * 2, piped, cat.cpuSeconds) && ok;
    const Usage both = best([&] { return measure({cypher, "-s", "-k", file}); });
    return report("ordelo-cypher -s -k UTF16", mib * 2, both, cat.cpuSeconds) && ok;
}

} // namespace

int main(int argc, char **argv)
{
    const fs::path folder = argc > 1 ? argv[1] : "/tmp";
    std::vector<std::size_t> sizes;
    for (int i = 2; i < argc; ++i) {
        sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    }
    if (sizes.empty()) {
        sizes = {100, 1000};
    }
    // The environment may point at another build, to compare two versions side by side.
    const char *other = std::getenv("ORDELO_CYPHER");
    const std::string cypher = other != nullptr ? other : ORDELO_CYPHER_PATH;
    bool ok = true;
    for (const std::size_t mib : sizes) {
        const std::string file = ordelo::bench::proseFile(folder, mib).string();
        if (file.empty()) {
            std::fprintf(stderr, "cannot write the %zu MiB text into %s\n", mib, folder.c_str());
            return 1;
        }
        measure({"cat", file}); // into the page cache
        const Usage cat = best([&] { return measure({"cat", file}); });
        ok = report("cat FILE", mib, cat, cat.cpuSeconds) && ok;
        const Usage plain = best([&] { return measure({cypher, file}); });
        ok = report("ordelo-cypher FILE", mib, plain, cat.cpuSeconds) && ok;
        const Usage skip = best([&] { return measure({cypher, "--skip-all", file}); });
        ok = report("ordelo-cypher --skip-all FILE", mib, skip, cat.cpuSeconds) && ok;
        const Usage keep = best([&] { return measure({cypher, "--keep-first", file}); });
        ok = report("ordelo-cypher --keep-first FILE", mib, keep, cat.cpuSeconds) && ok;
        const Usage both = best([&] { return measure({cypher, "-s", "-k", file}); });
        ok = report("ordelo-cypher -s -k FILE", mib, both, cat.cpuSeconds) && ok;
        const Usage piped = best([&] { return measureFromPipe({cypher, "-s", "-k"}, file); });
        ok = report("cat FILE | ordelo-cypher -s -k", mib, piped, cat.cpuSeconds) && ok;
        ok = measureUtf16(cypher, file, mib) && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "a run of a measured program failed\n");
    }
    return ok ? 0 : 1;
}
