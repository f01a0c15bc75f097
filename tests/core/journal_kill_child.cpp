// A program that keeps a document's journal, for the tests to kill at any instant.
//
//   journal_kill_child hold CAPTION BASE_FILE
//       journals one edit of BASE_FILE, syncs it, writes the journal's path on its output and
//       waits to be killed.
//   journal_kill_child loop SEED LOG_FILE [COUNT]
//       appends random edits to an Untitled document without end (or COUNT of them, then
//       flushes and exits), logging each on LOG_FILE before it is appended:
//       "NANOSECONDS OFFSET REMOVED LENGTH BYTES" on a line, after a first line "pid PID".
//
// Exits 2 on wrong usage, 3 when the journal failed.

#include "core/journal/checksum.h"
#include "core/journal/journal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace journal = ordelo::core::journal;

namespace {

// One in this many edits is a large paste, shared rather than copied.
constexpr unsigned kPasteOdds = 150;
constexpr std::size_t kPasteBytes = std::size_t(256) << 10;

bool writeLine(int fd, const std::string &line)
{
    return ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

int hold(const std::string &caption, const std::string &basePath)
{
    std::ifstream in(basePath, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    struct stat status {};
    if (::stat(basePath.c_str(), &status) != 0) {
        return 2;
    }
    journal::Journal kept(
        journal::fileBase(journal::identityOf(basePath, status, journal::checksumOf(bytes))),
        ordelo::core::TextKind::Utf8, caption);
    kept.append(0, 0, "held ");
    if (!kept.flush() || !writeLine(STDOUT_FILENO, kept.path() + "\n")) {
        return 3;
    }
    for (;;) {
        ::pause();
    }
}

int loop(unsigned seed, const std::string &logPath, long count)
{
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0 || !writeLine(log, "pid " + std::to_string(::getpid()) + "\n")) {
        return 2;
    }
    journal::Journal kept(journal::untitledBase(), ordelo::core::TextKind::EightBit, "Untitled");
    std::mt19937 random(seed);
    std::uint64_t length = 0;
    for (long n = 0; count < 0 || n < count; ++n) {
        std::uint64_t offset = random() % (length + 1);
        std::uint64_t removed = 0;
        std::string inserted;
        if (length > 0 && random() % 4 == 0) {
            offset = random() % length;
            removed = 1 + random() % std::min<std::uint64_t>(8, length - offset);
        } else if (random() % kPasteOdds == 0) {
            inserted.assign(kPasteBytes, static_cast<char>('A' + random() % 26));
        } else {
            inserted.assign(1 + random() % 10, static_cast<char>('a' + random() % 26));
        }
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
        if (!writeLine(log, std::to_string(ns) + " " + std::to_string(offset) + " " +
                                std::to_string(removed) + " " + std::to_string(inserted.size()) +
                                " " + inserted + "\n")) {
            return 2;
        }
        const std::size_t insertedSize = inserted.size();
        if (insertedSize >= kPasteBytes) {
            kept.append(offset, removed, journal::shareBytes(std::move(inserted)));
        } else {
            kept.append(offset, removed, inserted);
        }
        length = length - removed + insertedSize;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return kept.flush() ? 0 : 3;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hold" && argc == 4) {
        return hold(argv[2], argv[3]);
    }
    if (mode == "loop" && (argc == 4 || argc == 5)) {
        return loop(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)), argv[3],
                    argc == 5 ? std::strtol(argv[4], nullptr, 10) : -1);
    }
    return 2;
}
