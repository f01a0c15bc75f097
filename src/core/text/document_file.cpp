#include "core/text/document_file.h"

#include "core/descriptor.h"
#include "core/text/byte_block.h"
#include "core/text/memory_rule.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ordelo::core {

namespace {

// The line index takes 1/128 of the bytes; 1/64 covers it with room to spare.
constexpr std::uint64_t kIndexShare = 64;

// The bytes read past the claimed size at a time, to learn whether the file goes on.
constexpr std::size_t kProbeBytes = std::size_t{16} << 10;

// Bytes read at a time, their NULs dropped before the next read: few enough to be still in the
// processor's cache when the drop runs over them.
constexpr std::size_t kReadStep = std::size_t{1} << 20;
// Pages of the block asked of the system at a time, ahead of the reads, in one call each.
constexpr std::size_t kBackStep = std::size_t{8} << 20;

// Bytes of a UTF-16 file read and decoded at a time: odd, so that a step's edge falls inside a
// unit as often as between two, and the decoder's carry is on the path of every file larger
// than a step, not of a rare one only.
constexpr std::size_t kUtf16Step = kReadStep - 1;
// Near the limit a UTF-16 step is decoded this much at a time on the stack, so that the text
// stops exactly where the limit is rather than where the decoder's worst case would reach.
constexpr std::size_t kUtf16Slice = std::size_t{4} << 10;

// Raw bytes widened per piece of a save: at most twice as many come out, and of a UTF-16
// document, whose widened bytes take up to twice as many again, half as many.
constexpr std::size_t kStretchBytes = std::size_t{1} << 20;
constexpr std::size_t kUtf16StretchBytes = kStretchBytes / 2;

[[noreturn]] void fail(ReadFailure::Kind kind, int code = 0)
{
    throw ReadFailure{kind, code};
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

// Has the system back the block's bytes [at, at + need) before they are written, a back step
// (or need, when larger) at a time in one call each; backed is where the bytes asked for so far
// end, so that bytes written again over dropped NULs are not asked for twice.
void backAhead(const ByteBlock &block, std::size_t at, std::size_t need, std::size_t &backed)
{
    if (at + need <= backed) {
        return;
    }
    const std::size_t from = std::max(at, backed);
    backed = from + std::min(block.size() - from, std::max(need, kBackStep));
    block.prefault(from, backed - from);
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

// What a read gave: the text in the first size bytes of the block, how many NUL bytes (or
// U+0000 characters) it left out, and the kind when the read decided it (a UTF-16 file).
struct ReadText {
    ByteBlock block;
    std::size_t size = 0;
    std::uint64_t dropped = 0;
    std::optional<TextKind> kind;
};

// Reads fd to its end into a block that never grows past limit bytes: the claimed size may be
// wrong (the file grows while read, or is generated and says 0).  Each read lands where the text
// kept so far ends and its NULs go before the next, so a run of NULs keeps reusing the same
// pages; the raw bytes count against the limit too, so that an endless stream of NULs stops
// there.  The block grows in place, and at the end gives back its pages past the text.
ReadText readToEnd(int fd, std::size_t claimed, std::size_t limit)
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
        backAhead(block, kept, step, backed);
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
    return {std::move(block), kept, raw - kept, std::nullopt};
}

// The text of a file with a UTF-16 mark, decoded into a block as the file is read.  What counts
// against the limit is what is held, the UTF-8 (up to half as long again as the file), with each
// U+0000 (dropped, since the buffer holds no NUL) as the byte it would take, so that an endless
// stream of them stops at the limit like one of NUL bytes.  Past the limit the text is given up
// and the rest only checked, since a file that turns out not to be UTF-16 may still fit as bytes.
class Utf16Text final {
public:
    Utf16Text(ByteOrder order, std::size_t claimed, std::size_t limit)
        : m_decoder(order), m_limit(limit),
          m_block(ByteBlock::allocate(std::min(Utf16Decoder::room(claimed), limit)))
    {
    }

    // Decodes the next piece of the file after the text so far.
    void add(std::string_view piece)
    {
        while (!piece.empty() && !m_over) {
            const std::size_t need = Utf16Decoder::room(piece.size());
            if (m_block.size() - m_kept < need) {
                grow(need);
            }
            if (m_block.size() - m_kept >= need) {
                decodeInPlace(piece);
                return;
            }
            const std::string_view slice = piece.substr(0, kUtf16Slice);
            std::array<char, Utf16Decoder::room(kUtf16Slice)> out{};
            append(out.data(), m_decoder.decode(slice, out.data()));
            piece.remove_prefix(slice.size());
        }
        check(piece);
    }

    // Whether the file may still be UTF-16: every surrogate so far is half of a pair.
    bool possible() const { return m_decoder.valid(); }
    // Whether its text, held, would pass the limit.
    bool over() const { return m_over; }

    // After the file's last byte: whether it was UTF-16 (a high surrogate left waiting, or a
    // byte after the last whole unit, says it was not).
    bool end()
    {
        std::array<char, 8> tail{};
        m_decoder.finish(tail.data());
        return m_decoder.valid() && !m_decoder.oddByte();
    }

    ReadText take(TextKind kind)
    {
        m_block.resize(m_kept, m_kept);
        return {std::move(m_block), m_kept, m_dropped, kind};
    }

private:
    // Twice the size and at least room for need more bytes, within the limit.
    void grow(std::size_t need)
    {
        const std::size_t wanted = m_kept + std::max(need, std::max(m_kept, kReadStep));
        const std::size_t size = std::min(wanted, m_limit);
        if (size > m_block.size()) {
            m_block.resize(size, m_kept);
        }
    }

    void decodeInPlace(std::string_view piece)
    {
        backAhead(m_block, m_kept, Utf16Decoder::room(piece.size()), m_backed);
        char *const at = m_block.data() + m_kept;
        const auto written = static_cast<std::size_t>(m_decoder.decode(piece, at) - at);
        const std::size_t text = dropNul(at, written);
        keep(text, written - text);
    }

    // Takes [from, to), decoded elsewhere, into the block when it fits beside the limit.
    void append(char *from, const char *to)
    {
        const auto written = static_cast<std::size_t>(to - from);
        const std::size_t text = dropNul(from, written);
        if (m_kept + text <= m_block.size()) {
            std::memcpy(m_block.data() + m_kept, from, text);
        }
        keep(text, written - text);
    }

    void keep(std::size_t text, std::size_t dropped)
    {
        m_dropped += dropped;
        if (m_dropped > m_limit || m_kept + text > m_limit - m_dropped) {
            // What is held now is given up at once: the file will not open as this text.
            m_over = true;
            m_block = ByteBlock();
            m_kept = 0;
            return;
        }
        m_kept += text;
    }

    // Past the limit: the rest is decoded only to learn whether the file is UTF-16.
    void check(std::string_view piece)
    {
        std::array<char, Utf16Decoder::room(kUtf16Slice)> out{};
        while (!piece.empty() && m_decoder.valid()) {
            const std::string_view slice = piece.substr(0, kUtf16Slice);
            m_decoder.decode(slice, out.data());
            piece.remove_prefix(slice.size());
        }
    }

    Utf16Decoder m_decoder;
    std::size_t m_limit;
    ByteBlock m_block;
    std::size_t m_kept = 0;
    std::uint64_t m_dropped = 0;
    // The end of the pages asked of the system so far.
    std::size_t m_backed = 0;
    bool m_over = false;
};

// Reads a file with a UTF-16 mark to its end, decoding it as it goes; nothing when it turns out
// not to be UTF-16 of that order.
std::optional<ReadText> readUtf16ToEnd(int fd, ByteOrder order, std::size_t claimed,
                                       std::size_t limit)
{
    const std::size_t rest = claimed - std::min(claimed, kUtf16LeBom.size());
    // Every unit holds a byte at least, U+0000s counted.
    if (rest / 2 > limit) {
        fail(ReadFailure::Kind::TooLarge);
    }
    Utf16Text text(order, rest, limit);
    const std::size_t stepBytes =
        std::max<std::size_t>(utf16ReadStepOverride().value_or(kUtf16Step), 1);
    const auto step = std::make_unique_for_overwrite<char[]>(stepBytes);
    std::uint64_t raw = 0;
    for (;;) {
        const std::size_t got = readFull(fd, step.get(), stepBytes);
        // The mark is not text.
        const std::size_t mark = kUtf16LeBom.size();
        const std::size_t from = raw < mark ? std::min<std::size_t>(got, mark - raw) : 0;
        raw += got;
        text.add(std::string_view(step.get() + from, got - from));
        if (!text.possible()) {
            return std::nullopt;
        }
        // Read as bytes, it would be too large here as well.
        if (text.over() && raw > limit) {
            fail(ReadFailure::Kind::TooLarge);
        }
        if (got < stepBytes) {
            break;
        }
    }
    if (!text.end()) {
        return std::nullopt;
    }
    if (text.over()) {
        fail(ReadFailure::Kind::TooLarge);
    }
    return text.take(order == ByteOrder::Little ? TextKind::Utf16Le : TextKind::Utf16Be);
}

// The UTF-16 mark the file starts with, read without moving its offset.  A file that refuses so
// short a read (the system's page map reads in eights) has none; the read proper meets any
// real error.
std::optional<ByteOrder> utf16MarkAt(int fd)
{
    std::array<char, 2> start{};
    ssize_t got = 0;
    do {
        got = ::pread(fd, start.data(), start.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return std::nullopt;
    }
    return utf16MarkOf(std::string_view(start.data(), static_cast<std::size_t>(got)));
}

// Reads fd from its start: as UTF-16 when it is, else as bytes.
ReadText readText(int fd, std::size_t claimed, std::size_t limit)
{
    if (const std::optional<ByteOrder> order = utf16MarkAt(fd)) {
        if (std::optional<ReadText> text = readUtf16ToEnd(fd, *order, claimed, limit)) {
            return std::move(*text);
        }
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            fail(ReadFailure::Kind::CannotOpen, errno);
        }
    }
    if (claimed > limit) {
        fail(ReadFailure::Kind::TooLarge);
    }
    return readToEnd(fd, claimed, limit);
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

std::optional<std::size_t> &utf16ReadStepOverride()
{
    static std::optional<std::size_t> step;
    return step;
}

std::uint64_t largestReadableFile(std::uint64_t available)
{
    if (available <= kMemoryReserve) {
        return 0;
    }
    // size + size / kIndexShare fits in what is left beside the reserve.
    return (available - kMemoryReserve) / (kIndexShare + 1) * kIndexShare;
}

TextBuffer readTextFile(const std::string &path, std::uint64_t *droppedNul)
{
    struct stat status {};
    const Descriptor file = openRegular(path, status);
    const auto claimed = static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
    const std::uint64_t limit = std::min<std::uint64_t>(largestReadableFile(availableMemory()),
                                                        std::numeric_limits<std::size_t>::max());
    if (claimed > std::numeric_limits<std::size_t>::max()) {
        fail(ReadFailure::Kind::TooLarge);
    }
    try {
        ReadText text = readText(file.get(), static_cast<std::size_t>(claimed),
                                 static_cast<std::size_t>(limit));
        if (droppedNul != nullptr) {
            *droppedNul = text.dropped;
        }
        return text.kind ? TextBuffer::adopt(std::move(text.block), text.size, *text.kind)
                         : TextBuffer::adoptNulFree(std::move(text.block), text.size);
    } catch (const std::bad_alloc &) {
        fail(ReadFailure::Kind::TooLarge, ENOMEM);
    }
}

namespace {

std::optional<ByteOrder> byteOrderOf(TextKind kind)
{
    if (kind == TextKind::Utf16Le) {
        return ByteOrder::Little;
    }
    if (kind == TextKind::Utf16Be) {
        return ByteOrder::Big;
    }
    return std::nullopt;
}

// The bytes of the text taken at a time: no more than it has, so that a small document's save
// asks for no MiB.
std::size_t stretchBytes(const TextSnapshot &snapshot)
{
    const std::size_t most = isUtf16Kind(snapshot.kind()) ? kUtf16StretchBytes : kStretchBytes;
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(snapshot.size(), 1, std::uint64_t{most}));
}

// A piece of room for: a stretch widened, or a UTF-16 stretch widened and encoded, with the
// encoder's last character after it.
std::size_t pieceRoom(TextKind kind, std::size_t stretch)
{
    return isUtf16Kind(kind) ? Utf16Encoder::room(2 * stretch) + 8 : 2 * stretch;
}

} // namespace

SnapshotBytes::SnapshotBytes(TextSnapshot snapshot)
    : m_snapshot(std::move(snapshot)), m_stretch(stretchBytes(m_snapshot)),
      m_piece(std::make_unique_for_overwrite<char[]>(pieceRoom(m_snapshot.kind(), m_stretch)))
{
    if (isUtf16Kind(m_snapshot.kind())) {
        m_wide = std::make_unique_for_overwrite<char[]>(2 * m_stretch);
    }
    rewind();
}

void SnapshotBytes::rewind()
{
    m_offset = 0;
    m_leadGiven = false;
    m_finished = false;
    m_afterCr = false;
    if (const std::optional<ByteOrder> order = byteOrderOf(m_snapshot.kind())) {
        m_encoder.emplace(*order);
    }
}

char *SnapshotBytes::stretch(char *out)
{
    const std::uint64_t length = std::min<std::uint64_t>(m_stretch, m_snapshot.size() - m_offset);
    char *wide = m_encoder ? m_wide.get() : out;
    m_snapshot.forEachRun(m_offset, length,
                          [&](std::string_view run) { wide = widenBreaks(run, m_afterCr, wide); });
    m_offset += length;
    if (!m_encoder) {
        return wide;
    }
    // A stretch may end inside a character: the encoder keeps its first bytes for the next.
    return m_encoder->encode(
        std::string_view(m_wide.get(), static_cast<std::size_t>(wide - m_wide.get())), out);
}

std::string_view SnapshotBytes::next()
{
    if (!m_leadGiven) {
        m_leadGiven = true;
        if (m_snapshot.kind() == TextKind::Utf8WithBom) {
            return kUtf8Bom;
        }
        if (const std::optional<ByteOrder> order = byteOrderOf(m_snapshot.kind())) {
            return utf16Mark(*order);
        }
    }
    char *out = m_piece.get();
    // A stretch can come out empty only when it is the LF of a pair cut at its CR (or, of a
    // UTF-16 document, the first bytes of a character the next stretch ends).
    while (out == m_piece.get() && m_offset < m_snapshot.size()) {
        out = stretch(out);
    }
    if (m_encoder && m_offset == m_snapshot.size() && !m_finished) {
        m_finished = true;
        out = m_encoder->finish(out);
    }
    return {m_piece.get(), static_cast<std::size_t>(out - m_piece.get())};
}

void saveDocument(const std::string &path, const TextSnapshot &snapshot)
{
    SnapshotBytes bytes(snapshot);
    saveFile(path, bytes);
}

} // namespace ordelo::core
