#include "cli/cypher_options.h"
#include "cli/utf16_cypher.h"
#include "core/cypher.h"
#include "core/fd_write.h"
#include "core/utf16.h"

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
#include <utility>
#include <vector>

namespace {

using ordelo::cli::Utf16Cypher;
using ordelo::core::ByteOrder;
using ordelo::core::CypherPass;
using ordelo::core::CypherPasses;
using ordelo::core::CypherStream;
using ordelo::core::Utf16Check;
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

// How the joined input is read: undecided until its first two bytes are in, then as the bytes
// they are (8-bit or UTF-8 text, which the transform takes whole) or as UTF-16.
enum class InputKind : std::uint8_t { Undecided, Bytes, Utf16 };

// What a FILE still to come adds to the input, as far as reading it ahead goes.
enum class Part : std::uint8_t { Nothing, Regular, Other };

// Reads the inputs, abbreviates them into one buffer used over and over, and writes the
// result as it is produced; a UTF-16 input goes through Utf16Cypher's few buffers on its way.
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
            readAll(passes.pass[0]);
        } else if (m_options.paths.size() == 1) {
            const std::string &path = m_options.paths.front();
            m_next = 1;
            withInput(path, [&](int fd) {
                if (!rereadRegularFile(fd, path, passes)) {
                    startSpool();
                    beginPass(passes.pass[0]);
                    pass(fd, path);
                    endPass();
                    spooledSecondPass(passes.pass[1]);
                }
            });
        } else {
            startSpool();
            readAll(passes.pass[0]);
            spooledSecondPass(passes.pass[1]);
        }
        if (m_utf16) {
            m_utf16->finish();
        }
        return m_status;
    }

private:
    // One pass over every FILE in turn.
    void readAll(CypherPass which)
    {
        beginPass(which);
        for (std::size_t i = 0; i < m_options.paths.size(); ++i) {
            const std::string &path = m_options.paths[i];
            m_next = i + 1;
            withInput(path, [&](int fd) { pass(fd, path); });
        }
        endPass();
    }

    // Both passes over a regular file read it twice, the second time exactly the bytes the
    // first one read.  False when fd is not a regular file.
    bool rereadRegularFile(int fd, const std::string &path, const CypherPasses &passes)
    {
        const off_t start = isRegularFile(fd) ? ::lseek(fd, 0, SEEK_CUR) : -1;
        if (start < 0) {
            return false;
        }
        beginPass(passes.pass[0]);
        const std::uint64_t length = pass(fd, path);
        endPass();
        if (::lseek(fd, start, SEEK_SET) != start) {
            failed(path);
            return true;
        }
        beginPass(passes.pass[1]);
        pass(fd, path, length);
        endPass();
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
        beginPass(which);
        pass(spool, "temporary file");
        endPass();
        ::close(spool);
    }

    // Opens path ("-" is standard input, left open) and hands it to use; reports a failure.
    template <class Use> void withInput(const std::string &path, Use use)
    {
        if (path == "-") {
            m_stdinReached = true;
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
    std::uint64_t pass(int fd, const std::string &name, std::uint64_t limit = UINT64_MAX)
    {
        m_fd = fd;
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
            take(m_buffer.get(), size);
        }
        m_fd = -1;
        return total;
    }

    void beginPass(CypherPass which)
    {
        m_which = which;
        if (m_utf16) {
            m_utf16->beginPass(which);
        }
    }

    void endPass()
    {
        if (m_kind == InputKind::Undecided) {
            // Too short for a mark.
            m_kind = InputKind::Bytes;
            takeBytes(m_head, m_headSize);
        }
        if (m_utf16) {
            m_utf16->endPass();
        }
    }

    // The next bytes of the pass, which the transform may overwrite.
    void take(char *data, std::size_t size)
    {
        if (m_kind == InputKind::Undecided) {
            if (m_headSize + size < sizeof m_head) {
                // Only a read of one byte gets here: the mark may go on in the next.
                std::memcpy(m_head + m_headSize, data, size);
                m_headSize += size;
                return;
            }
            decide({data, size});
        }
        if (m_utf16) {
            m_utf16->feed({data, size});
        } else {
            takeBytes(data, size);
        }
    }

    void takeBytes(char *data, std::size_t size)
    {
        const std::size_t kept = m_stream.feed(m_which, data, size, data);
        output(data, kept);
    }

    // Decides the kind from the first two bytes, those held and those of data; the held ones
    // then go first.
    void decide(std::string_view data)
    {
        char first[sizeof m_head];
        std::memcpy(first, m_head, m_headSize);
        const std::size_t taken = sizeof first - m_headSize;
        std::memcpy(first + m_headSize, data.data(), taken);
        const std::optional<ByteOrder> order = ordelo::core::utf16MarkOf({first, sizeof first});
        m_kind = InputKind::Bytes;
        if (order && scanRest(*order, data.substr(taken)).value_or(true)) {
            m_kind = InputKind::Utf16;
            m_utf16.emplace(*order, m_stream,
                            [this](std::string_view bytes) { output(bytes.data(), bytes.size()); });
            m_utf16->beginPass(m_which);
            m_utf16->feed({m_head, m_headSize});
        } else {
            takeBytes(m_head, m_headSize);
        }
    }

    // Whether the input after its mark is UTF-16, as the editor would find of the joined files,
    // when all of it can be read ahead: the bytes in hand, then the rest of the input being read
    // and every FILE after it, read with pread, which leaves their offsets where they were.
    // Nothing when a part of it is not a regular file, which can be read only once.
    std::optional<bool> scanRest(ByteOrder order, std::string_view inHand)
    {
        if (!isRegularFile(m_fd)) {
            return std::nullopt;
        }
        bool stdinTaken = m_stdinReached;
        for (std::size_t i = m_next; i < m_options.paths.size(); ++i) {
            if (partOf(m_options.paths[i], stdinTaken) == Part::Other) {
                return std::nullopt;
            }
        }
        Utf16Check check(order);
        const auto scratch = std::make_unique_for_overwrite<char[]>(kBufferSize);
        if (!check.feed(inHand) || !scanFile(check, m_fd, scratch.get())) {
            return false;
        }
        stdinTaken = m_stdinReached;
        for (std::size_t i = m_next; i < m_options.paths.size(); ++i) {
            const std::string &path = m_options.paths[i];
            if (partOf(path, stdinTaken) != Part::Regular) {
                continue;
            }
            const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // What was a regular file a moment ago and now cannot be read adds nothing.
            const bool valid = fd < 0 || scanFile(check, fd, scratch.get());
            if (fd > STDIN_FILENO) {
                ::close(fd);
            }
            if (!valid) {
                return false;
            }
        }
        return check.valid();
    }

    // What path adds to the input read ahead: a regular file its bytes, one that cannot be read
    // nothing (it is reported when its turn comes), anything else what cannot be known before.
    // A second "-" adds nothing, since the first read standard input to its end.
    Part partOf(const std::string &path, bool &stdinTaken) const
    {
        struct stat info {};
        if (path == "-") {
            if (std::exchange(stdinTaken, true) || m_closed.input) {
                return Part::Nothing;
            }
            if (::fstat(STDIN_FILENO, &info) != 0) {
                return Part::Nothing;
            }
        } else if (::stat(path.c_str(), &info) != 0) {
            return Part::Nothing;
        }
        if (S_ISREG(info.st_mode)) {
            return Part::Regular;
        }
        return S_ISDIR(info.st_mode) ? Part::Nothing : Part::Other;
    }

    // Feeds check what fd holds from its offset on; false once it cannot be UTF-16.
    static bool scanFile(Utf16Check &check, int fd, char *scratch)
    {
        off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at < 0 || !isRegularFile(fd)) {
            return true;
        }
        for (;;) {
            const ssize_t got = ::pread(fd, scratch, kBufferSize, at);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // A read error is reported when the file is read for the text.
            if (got <= 0) {
                return true;
            }
            if (!check.feed({scratch, static_cast<std::size_t>(got)})) {
                return false;
            }
            at += got;
        }
    }

    void output(const char *data, std::size_t size)
    {
        // With SIGPIPE ignored, a reader that went away is a write error like any other: the
        // rest of the text is lost, and the status must say so.
        if (!writeOutput(m_closed, data, size)) {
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
    CypherPass m_which = CypherPass::Plain;
    InputKind m_kind = InputKind::Undecided;
    // The first byte of the input, while a read of one byte leaves the mark undecided.
    char m_head[2] = {};
    std::size_t m_headSize = 0;
    std::optional<Utf16Cypher> m_utf16;
    // The input being read, the index of the FILE after it, and whether standard input was
    // reached as a FILE: what the kind's decision reads ahead.
    int m_fd = -1;
    std::size_t m_next = 0;
    bool m_stdinReached = false;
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
