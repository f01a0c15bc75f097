#include "cli/cypher_options.h"
#include "core/cypher.h"
#include "core/fd_write.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using ordelo::core::CypherPass;
using ordelo::core::CypherPasses;
using ordelo::core::CypherStream;
using ordelo::core::writeAll;

using ordelo::cli::kExitFailure;
using ordelo::cli::kExitOk;
using ordelo::cli::kExitUsage;
using ordelo::cli::Options;
using ordelo::cli::ParseResult;

constexpr std::string_view kName = ordelo::cli::kProgramName;

// Large enough that system calls cost little, small enough to stay in the processor's cache
// while the transform runs over it in place.
constexpr std::size_t kBufferSize = std::size_t{256} << 10;

void writeError(std::string_view text)
{
    const std::string line = std::string(kName) + ": " + std::string(text) + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

// Which of the standard streams the program was started with closed.
struct ClosedAtStart {
    bool input = false;
    bool output = false;
};

// Puts /dev/null on every standard descriptor that is closed, before anything else is opened:
// otherwise the first file the program opens takes it, and a spool on descriptor 1 receives the
// output, one on 2 the error messages.  The /dev/null only holds the place; a closed input or
// output still fails as it would have.  Empty when even /dev/null cannot be opened.
std::optional<ClosedAtStart> holdClosedStandardDescriptors()
{
    bool closed[3] = {};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        closed[fd] = true;
        // The lowest free descriptor is fd itself, since those below it are open by now.
        if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) {
            writeError(std::string("/dev/null: ") + std::strerror(errno));
            return std::nullopt;
        }
    }
    return ClosedAtStart{closed[STDIN_FILENO], closed[STDOUT_FILENO]};
}

// Writes to standard output; an output closed at start fails as a write to it would have.
// Nothing to write is no failure: no text is lost.
bool writeOutput(const ClosedAtStart &closed, const char *data, std::size_t size)
{
    if (size > 0 && closed.output) {
        errno = EBADF;
        return false;
    }
    return writeAll(STDOUT_FILENO, data, size);
}

int printAndExit(const ClosedAtStart &closed, std::string_view text)
{
    if (writeOutput(closed, text.data(), text.size())) {
        return kExitOk;
    }
    writeError(std::string("write error: ") + std::strerror(errno));
    return kExitFailure;
}

int usageError(std::string_view problem)
{
    if (!problem.empty()) {
        writeError(problem);
    }
    const std::string hint = "Try 'ordelo-cypher --help' for more information.\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, hint.data(), hint.size());
    return kExitUsage;
}

bool isRegularFile(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// A file in the temporary folder that has no name, so it vanishes with the process.
int openSpool()
{
    const char *folder = std::getenv("TMPDIR");
    const std::string dir = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    std::string path = dir + "/ordelo-cypher.XXXXXX";
    const int named = ::mkstemp(path.data());
    if (named >= 0) {
        ::unlink(path.c_str());
    }
    return named;
}

// Reads the inputs, abbreviates them into one buffer used over and over, and writes the
// result as it is produced.
class Filter final {
public:
    Filter(const Options &options, const ClosedAtStart &closed)
        : m_options(options), m_closed(closed), m_stream(options.letterLimit),
          m_buffer(std::make_unique_for_overwrite<char[]>(kBufferSize))
    {
    }

    int run()
    {
        const CypherPasses passes =
            ordelo::core::cypherPasses(m_options.skipAll, m_options.keepFirst);
        if (passes.count == 1) {
            for (const std::string &path : m_options.paths) {
                withInput(path, [&](int fd) { pass(fd, path, passes.pass[0]); });
            }
        } else if (m_options.paths.size() == 1) {
            const std::string &path = m_options.paths.front();
            withInput(path, [&](int fd) {
                if (!rereadRegularFile(fd, path, passes)) {
                    startSpool();
                    pass(fd, path, passes.pass[0]);
                    spooledSecondPass(passes.pass[1]);
                }
            });
        } else {
            startSpool();
            for (const std::string &path : m_options.paths) {
                withInput(path, [&](int fd) { pass(fd, path, passes.pass[0]); });
            }
            spooledSecondPass(passes.pass[1]);
        }
        return m_status;
    }

private:
    // Both passes over a regular file read it twice, the second time exactly the bytes the
    // first one read.  False when fd is not a regular file.
    bool rereadRegularFile(int fd, const std::string &path, const CypherPasses &passes)
    {
        const off_t start = isRegularFile(fd) ? ::lseek(fd, 0, SEEK_CUR) : -1;
        if (start < 0) {
            return false;
        }
        const std::uint64_t length = pass(fd, path, passes.pass[0]);
        if (::lseek(fd, start, SEEK_SET) != start) {
            failed(path);
            return true;
        }
        pass(fd, path, passes.pass[1], length);
        return true;
    }

    // Anything else is read once: the first pass keeps a copy of the text in a nameless
    // temporary file, which the second pass reads.
    void startSpool()
    {
        m_spool = openSpool();
        if (m_spool < 0) {
            fatal("cannot create a temporary file");
        }
    }

    void spooledSecondPass(CypherPass which)
    {
        const int spool = m_spool;
        m_spool = -1;
        if (::lseek(spool, 0, SEEK_SET) != 0) {
            fatal("temporary file");
        }
        pass(spool, "temporary file", which);
        ::close(spool);
    }

    // Opens path ("-" is standard input, left open) and hands it to use; reports a failure.
    template <class Use> void withInput(const std::string &path, Use use)
    {
        if (path == "-") {
            if (m_closed.input) {
                errno = EBADF;
                failed(path);
                return;
            }
            use(STDIN_FILENO);
            return;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            failed(path);
            return;
        }
        if (isRegularFile(fd)) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        use(fd);
        ::close(fd);
    }

    // One pass over what fd holds, at most limit bytes; returns the number of bytes read.
    std::uint64_t pass(int fd, const std::string &name, CypherPass which,
                       std::uint64_t limit = UINT64_MAX)
    {
        std::uint64_t total = 0;
        while (total < limit) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, limit - total));
            const ssize_t got = ::read(fd, m_buffer.get(), want);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                failed(name);
                break;
            }
            if (got == 0) {
                break;
            }
            total += static_cast<std::uint64_t>(got);
            const auto size = static_cast<std::size_t>(got);
            if (m_spool >= 0 && !writeAll(m_spool, m_buffer.get(), size)) {
                fatal("temporary file");
            }
            const std::size_t kept = m_stream.feed(which, m_buffer.get(), size, m_buffer.get());
            output(kept);
        }
        return total;
    }

    void output(std::size_t size)
    {
        // With SIGPIPE ignored, a reader that went away is a write error like any other: the
        // rest of the text is lost, and the status must say so.
        if (!writeOutput(m_closed, m_buffer.get(), size)) {
            fatal("write error");
        }
    }

    void failed(const std::string &name)
    {
        writeError(name + ": " + std::strerror(errno));
        m_status = kExitFailure;
    }

    [[noreturn]] void fatal(const std::string &what)
    {
        writeError(what + ": " + std::strerror(errno));
        std::_Exit(kExitFailure);
    }

    const Options &m_options;
    ClosedAtStart m_closed;
    CypherStream m_stream;
    std::unique_ptr<char[]> m_buffer;
    int m_spool = -1;
    int m_status = kExitOk;
};

} // namespace

int main(int argc, char **argv)
{
    const std::optional<ClosedAtStart> closed = holdClosedStandardDescriptors();
    if (!closed) {
        return kExitFailure;
    }
    const ParseResult parsed = ordelo::cli::parseArguments(argc, argv);
    if (parsed.exitCode == kExitUsage) {
        return usageError(parsed.problem);
    }
    if (parsed.exitCode) {
        return printAndExit(*closed, parsed.output);
    }
    return Filter(parsed.options, *closed).run();
}
