/*
 * Encodes and decodes the journal file format. A header is the magic, a 4-byte field length, the
 * fields, and an 8-byte checksum seeded with kHeaderSeed. A Generated base's bytes follow it, and
 * then the records. Each record is three 64-bit numbers (offset, removed, length), the inserted
 * bytes, and a checksum seeded by the record's index. All numbers are little-endian. replay
 * rebuilds the text into a ReplaySink and stops at the first short or damaged record.
 */
#include "core/journal/journal_format.h"

#include "core/journal/checksum.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace ordelo::core::journal {

namespace {

// readHeader refuses any input that does not begin with these bytes.
constexpr std::string_view kMagic = "ORDJRNL1";
// Far above any caption and path; a longer header is damage, not something to allocate for.
constexpr std::uint32_t kMaxHeaderFields = 1U << 20;
constexpr std::uint64_t kHeaderSeed = 0x4a524e4cULL;
// Each record's seed is this value XORed with its index, so record 3 checks only at index 3; a
// record that is moved or dropped breaks the checksum of the next one.
constexpr std::uint64_t kRecordSeedBase = 0x5245434fULL << 32;
// Caps only the first reserve of the inserted buffer; longer records still resize it.
constexpr std::size_t kReadPiece = std::size_t(1) << 20;

// Writes the low byte first: 0x01020304 becomes 04 03 02 01.
void appendU32(std::string &out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFFU));
    }
}

void appendBytes(std::string &out, std::string_view bytes)
{
    appendU32(out, static_cast<std::uint32_t>(bytes.size()));
    out.append(bytes);
}

// Reads the fields of a header one after another, failing for good at the first that is short.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : m_bytes(bytes) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_bytes.empty(); }
    // Reads bytes from the highest one down so that the first byte ends up lowest. A short read
    // sets m_ok false, and it stays false even if later fields fit.
    std::uint64_t number(int bytes)
    {
        if (m_bytes.size() < static_cast<std::size_t>(bytes)) {
            m_ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(m_bytes[static_cast<std::size_t>(i)]);
        }
        m_bytes.remove_prefix(static_cast<std::size_t>(bytes));
        return value;
    }
    std::string bytes()
    {
        const std::uint64_t size = number(4);
        // A length larger than what is left fails instead of reading past the end.
        if (size > m_bytes.size()) {
            m_ok = false;
            return {};
        }
        std::string value(m_bytes.substr(0, size));
        m_bytes.remove_prefix(size);
        return value;
    }

private:
    std::string_view m_bytes;
    bool m_ok = true;
};

std::uint64_t numberAt(const char *at)
{
    FieldReader reader(std::string_view(at, 8));
    return reader.number(8);
}

// Reads exactly size bytes; false when fewer are there.
bool readExact(ByteReader &reader, char *into, std::size_t size)
{
    return size == 0 || reader.read(into, size) == static_cast<long long>(size);
}

// The fields are, in order: the base byte, the kind byte, two reserved bytes that are ignored, the
// caption, and then the fields for File or Generated. An out-of-range base or kind, a short field,
// or bytes left over give nothing.
std::optional<Header> decodeFields(std::string_view fields)
{
    FieldReader in(fields);
    Header header;
    const std::uint64_t base = in.number(1);
    const std::uint64_t kind = in.number(1);
    in.number(2);
    header.caption = in.bytes();
    if (base > 2 || kind > static_cast<std::uint64_t>(TextKind::Utf16Be)) {
        return std::nullopt;
    }
    header.base = static_cast<BaseKind>(base);
    header.kind = static_cast<TextKind>(kind);
    if (header.base == BaseKind::File) {
        header.file.path = in.bytes();
        header.file.device = in.number(8);
        header.file.inode = in.number(8);
        header.file.size = in.number(8);
        header.file.modifiedNs = static_cast<std::int64_t>(in.number(8));
        header.file.checksum = in.number(8);
    } else if (header.base == BaseKind::Generated) {
        header.generatedSize = in.number(8);
        header.generatedChecksum = in.number(8);
    }
    // Non-File bases may carry a path at the end, which is read only when bytes remain;
    // encodeHeader writes it only when it is non-empty.
    if (header.base != BaseKind::File && in.ok() && !in.atEnd()) {
        header.file.path = in.bytes();
    }
    if (!in.ok() || !in.atEnd()) {
        return std::nullopt;
    }
    return header;
}

// A Generated base's bytes, checked; nothing when they are cut short or damaged.
std::optional<std::string> readGenerated(ByteReader &reader, const Header &header)
{
    // Checks the size against left() before allocating, so a damaged size cannot ask for more than
    // the file holds.
    if (header.generatedSize > reader.left()) {
        return std::nullopt;
    }
    std::string bytes(header.generatedSize, '\0');
    if (!readExact(reader, bytes.data(), bytes.size()) ||
        checksumOf(bytes) != header.generatedChecksum) {
        return std::nullopt;
    }
    return bytes;
}

// One record into inserted; false where the whole records end.
bool readRecord(ByteReader &reader, std::uint64_t index, std::uint64_t (&head)[3],
                std::string &inserted)
{
    char headBytes[kRecordHeadBytes];
    if (!readExact(reader, headBytes, sizeof headBytes)) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        // head[0] is the offset, head[1] the removed count and head[2] the length of the inserted
        // bytes.
        head[i] = numberAt(headBytes + i * 8);
    }
    // Checks that the inserted bytes and the tail both fit before resizing, so a damaged length
    // cannot allocate past the file; the subtraction cannot underflow because of the first test.
    if (head[2] > reader.left() || reader.left() - head[2] < kRecordTailBytes) {
        return false;
    }
    inserted.resize(head[2]);
    char tail[kRecordTailBytes];
    if (!readExact(reader, inserted.data(), inserted.size()) ||
        !readExact(reader, tail, sizeof tail)) {
        return false;
    }
    Checksum checksum(recordSeed(index));
    checksum.update(std::string_view(headBytes, sizeof headBytes));
    checksum.update(inserted);
    return checksum.value() == numberAt(tail);
}

} // namespace

std::optional<Header> readHeader(ByteReader &reader)
{
    std::string start(kMagic.size() + 4, '\0');
    if (!readExact(reader, start.data(), start.size()) || !start.starts_with(kMagic)) {
        return std::nullopt;
    }
    FieldReader sizeField(std::string_view(start).substr(kMagic.size()));
    const auto size = static_cast<std::uint32_t>(sizeField.number(4));
    // 8ULL keeps size plus the trailing checksum from overflowing 32 bits.
    if (size > kMaxHeaderFields || size + 8ULL > reader.left()) {
        return std::nullopt;
    }
    std::string rest(size + 8ULL, '\0');
    if (!readExact(reader, rest.data(), rest.size())) {
        return std::nullopt;
    }
    // Covers the magic, the length and the fields, which matches encodeHeader's checksumOf over
    // its output.
    Checksum checksum(kHeaderSeed);
    checksum.update(start);
    checksum.update(std::string_view(rest).substr(0, size));
    if (checksum.value() != numberAt(rest.data() + size)) {
        return std::nullopt;
    }
    return decodeFields(std::string_view(rest).substr(0, size));
}

void appendU64(std::string &out, std::uint64_t value)
{
    // Swaps on big-endian hosts so the bytes in the file are little-endian everywhere.
    if constexpr (std::endian::native == std::endian::big) {
        value = __builtin_bswap64(value);
    }
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof bytes);
}

std::string encodeHeader(const Header &header)
{
    std::string fields;
    fields.push_back(static_cast<char>(header.base));
    fields.push_back(static_cast<char>(header.kind));
    // These are the two reserved bytes that decodeFields reads and throws away.
    fields.append(2, '\0');
    appendBytes(fields, header.caption);
    if (header.base == BaseKind::File) {
        appendBytes(fields, header.file.path);
        appendU64(fields, header.file.device);
        appendU64(fields, header.file.inode);
        appendU64(fields, header.file.size);
        appendU64(fields, static_cast<std::uint64_t>(header.file.modifiedNs));
        appendU64(fields, header.file.checksum);
    } else if (header.base == BaseKind::Generated) {
        appendU64(fields, header.generatedSize);
        appendU64(fields, header.generatedChecksum);
    }
    if (header.base != BaseKind::File && !header.file.path.empty()) {
        appendBytes(fields, header.file.path);
    }
    std::string out(kMagic);
    appendU32(out, static_cast<std::uint32_t>(fields.size()));
    out.append(fields);
    appendU64(out, checksumOf(out, kHeaderSeed));
    return out;
}

// These are the same bytes appendRecord writes before the inserted text, for callers that checksum
// the head on its own.
std::string encodeRecordHead(std::uint64_t offset, std::uint64_t removed, std::uint64_t length)
{
    std::string head;
    head.reserve(kRecordHeadBytes);
    appendU64(head, offset);
    appendU64(head, removed);
    appendU64(head, length);
    return head;
}

std::uint64_t recordSeed(std::uint64_t index)
{
    return kRecordSeedBase ^ index;
}

void appendRecord(std::string &out, std::uint64_t index, std::uint64_t offset,
                  std::uint64_t removed, std::string_view inserted)
{
    const std::size_t start = out.size();
    appendU64(out, offset);
    appendU64(out, removed);
    appendU64(out, inserted.size());
    out.append(inserted);
    // Starting at start, the checksum covers only this record's head and inserted bytes.
    appendU64(out, checksumOf(std::string_view(out).substr(start), recordSeed(index)));
}

long long StringReader::read(char *into, std::size_t size)
{
    const std::size_t taken = std::min(size, m_bytes.size());
    std::memcpy(into, m_bytes.data(), taken);
    m_bytes.remove_prefix(taken);
    return static_cast<long long>(taken);
}

// An Untitled base starts empty and a Generated base is read and checked from the journal. A File
// base comes from loadBase; when there is no loader or it returns nothing, baseChanged is set and
// the sink gets an empty base.
ReplayResult replay(ByteReader &reader, ReplaySink &sink, const BaseLoader &loadBase)
{
    ReplayResult result;
    const std::optional<Header> header = readHeader(reader);
    if (!header) {
        result.error = EBADMSG;
        return result;
    }
    result.header = *header;
    std::optional<std::string> base;
    if (header->base == BaseKind::Untitled) {
        base.emplace();
    } else if (header->base == BaseKind::Generated) {
        base = readGenerated(reader, *header);
    } else if (loadBase) {
        base = loadBase(header->file);
    }
    result.baseChanged = !base.has_value();
    // length tracks the text's current size so that each record's place can be checked.
    std::uint64_t length = base ? base->size() : 0;
    sink.base(base ? std::move(*base) : std::string());
    // Damaged generated bytes leave the reader anywhere: no record after them can be trusted.
    if (header->base == BaseKind::Generated && result.baseChanged) {
        result.damaged = reader.left() > 0;
        return result;
    }
    std::string inserted;
    inserted.reserve(std::min<std::uint64_t>(reader.left(), kReadPiece));
    // result.records counts every record read, kind records included, and is also the index each
    // checksum is seeded with.
    for (std::uint64_t head[3] = {}; reader.left() > 0; ++result.records) {
        if (!readRecord(reader, result.records, head, inserted)) {
            result.damaged = true;
            break;
        }
        // A kind record has the offset kKindRecordOffset, no inserted bytes, and the new kind in
        // its removed field.
        if (head[0] == kKindRecordOffset && inserted.empty() &&
            head[1] <= static_cast<std::uint64_t>(TextKind::Utf16Be)) {
            result.header.kind = static_cast<TextKind>(head[1]);
            continue;
        }
        // Over a changed base the places mean nothing, so only the record's own bytes count.
        if ((!result.baseChanged && (head[0] > length || head[1] > length - head[0]))) {
            result.damaged = true;
            break;
        }
        if (result.baseChanged) {
            // Over a changed base each insertion goes at the end, so the typed bytes survive in
            // order.
            sink.edit(length, 0, inserted);
        } else {
            sink.edit(head[0], head[1], inserted);
            length -= head[1];
        }
        length += inserted.size();
    }
    return result;
}

} // namespace ordelo::core::journal
