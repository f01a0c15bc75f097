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

// Bytes read at a time; each step's pages are asked of the system in one call.
constexpr std::size_t kReadStep = std::size_t{8} << 20;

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

// Reads into block from offset from to to, a step at a time with each step's pages backed before
// the read fills them; returns the bytes read, fewer only at the end of the file.
std::size_t fill(int fd, const ByteBlock &block, std::size_t from, std::size_t to)
{
    std::size_t at = from;
    while (at < to) {
        const std::size_t step = std::min(to - at, kReadStep);
        block.prefault(at, step);
        const std::size_t got = readFull(fd, block.data() + at, step);
        at += got;
        if (got < step) {
            break;
        }
    }
    return at - from;
}

// A block of capacity bytes holding the first size bytes of from.
ByteBlock regrow(const ByteBlock &from, std::size_t size, std::size_t capacity)
{
    ByteBlock block = ByteBlock::allocate(capacity);
    std::memcpy(block.data(), from.data(), size);
    return block;
}

// Reads fd to its end, never holding more than limit bytes: the claimed size may be wrong (the
// file grows while read, or is generated and says 0).  Pages of the block past what was read are
// never touched but for the rest of the last read step, so a file that shrank costs at most
// that step's memory for the difference.
std::pair<ByteBlock, std::size_t> readToEnd(int fd, std::size_t claimed, std::size_t limit)
{
    std::size_t capacity = claimed;
    ByteBlock block = ByteBlock::allocate(capacity);
    std::size_t size = 0;
    std::array<char, kProbeBytes> probe{};
    for (;;) {
        size += fill(fd, block, size, capacity);
        if (size < capacity) {
            break;
        }
        const std::size_t more = readFull(fd, probe.data(), probe.size());
        if (more == 0) {
            break;
        }
        if (more > limit - size) {
            fail(ReadFailure::Kind::TooLarge);
        }
        capacity = std::min(std::max(2 * capacity, size + more + probe.size()), limit);
        block = regrow(block, size, capacity);
        std::memcpy(block.data() + size, probe.data(), more);
        size += more;
    }
    return {std::move(block), size};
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
        return TextBuffer::adopt(std::move(block), size);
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
