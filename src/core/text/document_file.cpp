#include "core/text/document_file.h"

#include "core/descriptor.h"
#include "core/text/byte_block.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ordelo::core {

namespace {

// Left free beside any file: the program's own needs (a window, an edit's store, a save's
// buffers) and the system's, so that opening a file never pushes the machine into swapping.
constexpr std::uint64_t kReserveBytes = std::uint64_t{64} << 20;
// The line index takes 1/128 of the bytes; 1/64 covers it with room to spare.
constexpr std::uint64_t kIndexShare = 64;

// The bytes read past the claimed size at a time, to learn whether the file goes on.
constexpr std::size_t kProbeBytes = std::size_t{16} << 10;

// Bytes read at a time, their NULs dropped before the next read: few enough to be still in the
// processor's cache when the drop runs over them.
constexpr std::size_t kReadStep = std::size_t{1} << 20;
// Pages of the block asked of the system at a time, ahead of the reads, in one call each.
constexpr std::size_t kBackStep = std::size_t{8} << 20;

// Raw bytes widened per piece of a save: at most twice as many come out.
constexpr std::size_t kStretchBytes = std::size_t{1} << 20;

[[noreturn]] void fail(ReadFailure::Kind kind, int code = 0)
{
    throw ReadFailure{kind, code};
}

// MemAvailable of /proc/meminfo in bytes; 0 when the system does not give it.
std::uint64_t memAvailable()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string field;
    std::uint64_t kib = 0;
    while (meminfo >> field >> kib) {
        if (field == "MemAvailable:") {
            return kib << 10;
        }
        meminfo.ignore(64, '\n');
    }
    return 0;
}

// Fills [into, into + size) from fd; returns fewer bytes only at the end of the file.
std::size_t readFull(int fd, char *into, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, into + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            fail(ReadFailure::Kind::CannotOpen, errno);
        }
    }
    return done;
}

// Past a full block: reads a little further, to learn whether the file goes on before the block
// grows for it.  Adds what was read to raw and its text to the block; false at the file's end.
bool readPast(int fd, ByteBlock &block, std::size_t &kept, std::uint64_t &raw, std::size_t limit)
{
    std::array<char, kProbeBytes> probe{};
    const std::size_t more = readFull(fd, probe.data(), probe.size());
    if (more == 0) {
        return false;
    }
    raw += more;
    if (raw > limit) {
        fail(ReadFailure::Kind::TooLarge);
    }
    const std::size_t text = dropNul(probe.data(), more);
    // Twice the size and at least a read step, within the limit; the text read fits, since
    // kept + text <= raw.
    block.resize(kept + std::min(std::max(kept, kReadStep), limit - kept), kept);
    std::memcpy(block.data() + kept, probe.data(), text);
    kept += text;
    return true;
}

// Reads fd to its end into a block that never grows past limit bytes: the claimed size may be
// wrong (the file grows while read, or is generated and says 0).  Each read lands where the text
// kept so far ends and its NULs go before the next, so a run of NULs keeps reusing the same
// pages; the raw bytes count against the limit too, so that an endless stream of NULs stops
// there.  The block grows in place, and at the end gives back its pages past the text.
std::pair<ByteBlock, std::size_t> readToEnd(int fd, std::size_t claimed, std::size_t limit)
{
    ByteBlock block = ByteBlock::allocate(claimed);
    std::size_t kept = 0;
    std::uint64_t raw = 0;
    // The end of the pages asked of the system so far; reads over dropped NULs find theirs
    // already there.
    std::size_t backed = 0;
    for (;;) {
        if (kept == block.size()) {
            if (!readPast(fd, block, kept, raw, limit)) {
                break;
            }
            continue;
        }
        const std::size_t step = std::min(block.size() - kept, kReadStep);
        if (kept + step > backed) {
            const std::size_t from = std::max(kept, backed);
            backed = from + std::min(block.size() - from, kBackStep);
            block.prefault(from, backed - from);
        }
        const std::size_t got = readFull(fd, block.data() + kept, step);
        raw += got;
        if (raw > limit) {
            fail(ReadFailure::Kind::TooLarge);
        }
        kept += dropNul(block.data() + kept, got);
        if (got < step) {
            break;
        }
    }
    block.resize(kept, kept);
    return {std::move(block), kept};
}

// Opens path for reading if it is a regular file, without waiting on anything else.
Descriptor openRegular(const std::string &path, struct stat &status)
{
    // A FIFO blocks an open and a device may never end, so neither is opened at all; the open
    // does not wait and is checked again in case something else took the file's place.
    if (::stat(path.c_str(), &status) != 0) {
        fail(ReadFailure::Kind::CannotOpen, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        fail(ReadFailure::Kind::CannotOpen, S_ISDIR(status.st_mode) ? EISDIR : 0);
    }
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        fail(ReadFailure::Kind::CannotOpen, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        fail(ReadFailure::Kind::CannotOpen);
    }
    return file;
}

} // namespace

std::optional<std::uint64_t> &availableMemoryOverride()
{
    static std::optional<std::uint64_t> figure;
    return figure;
}

std::uint64_t availableMemory()
{
    if (const std::optional<std::uint64_t> &figure = availableMemoryOverride()) {
        return *figure;
    }
    if (const std::uint64_t available = memAvailable(); available != 0) {
        return available;
    }
    // Without /proc, free pages are the nearest figure.
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : 0;
}

std::uint64_t largestReadableFile(std::uint64_t available)
{
    if (available <= kReserveBytes) {
        return 0;
    }
    // size + size / kIndexShare fits in what is left beside the reserve.
    return (available - kReserveBytes) / (kIndexShare + 1) * kIndexShare;
}

bool memoryHolds(std::uint64_t bytes)
{
    // Below this the margin covers it; most edits ask for a few bytes and must not read /proc.
    constexpr std::uint64_t kAlwaysHeld = std::uint64_t{1} << 20;
    if (bytes < kAlwaysHeld) {
        return true;
    }
    const std::uint64_t available = availableMemory();
    return available > kReserveBytes && bytes <= available - kReserveBytes;
}

TextBuffer readTextFile(const std::string &path)
{
    struct stat status {};
    const Descriptor file = openRegular(path, status);
    const auto claimed = static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
    const std::uint64_t limit = std::min<std::uint64_t>(largestReadableFile(availableMemory()),
                                                        std::numeric_limits<std::size_t>::max());
    if (claimed > limit) {
        fail(ReadFailure::Kind::TooLarge);
    }
    try {
        auto [block, size] = readToEnd(file.get(), static_cast<std::size_t>(claimed),
                                       static_cast<std::size_t>(limit));
        return TextBuffer::adoptNulFree(std::move(block), size);
    } catch (const std::bad_alloc &) {
        fail(ReadFailure::Kind::TooLarge, ENOMEM);
    }
}

SnapshotBytes::SnapshotBytes(TextSnapshot snapshot)
    : m_snapshot(std::move(snapshot)), m_piece(new char[2 * kStretchBytes])
{
}

void SnapshotBytes::rewind()
{
    m_offset = 0;
    m_leadGiven = false;
    m_afterCr = false;
}

std::string_view SnapshotBytes::next()
{
    if (!m_leadGiven) {
        m_leadGiven = true;
        if (m_snapshot.kind() == TextKind::Utf8WithBom) {
            return kUtf8Bom;
        }
    }
    char *out = m_piece.get();
    // A stretch can come out empty only when it is the LF of a pair cut at its CR.
    while (out == m_piece.get() && m_offset < m_snapshot.size()) {
        const std::uint64_t length =
            std::min<std::uint64_t>(kStretchBytes, m_snapshot.size() - m_offset);
        m_snapshot.forEachRun(m_offset, length, [&](std::string_view run) {
            out = widenBreaks(run, m_afterCr, out);
        });
        m_offset += length;
    }
    return {m_piece.get(), static_cast<std::size_t>(out - m_piece.get())};
}

void saveDocument(const std::string &path, const TextSnapshot &snapshot)
{
    SnapshotBytes bytes(snapshot);
    saveFile(path, bytes);
}

} // namespace ordelo::core
