#include "core/text_format.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ordelo::core {

namespace {

constexpr char16_t kParagraphSeparator = 0x2029;
constexpr char16_t kLineSeparator = 0x2028;

// Characters of bytes 0x80..0x9F; the unassigned bytes keep their own number.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::array<char16_t, 256> makeByteTable()
{
    std::array<char16_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = static_cast<char16_t>(byte);
    }
    for (int i = 0; i < 32; ++i) {
        table[0x80 + i] = kHighControls[i];
    }
    return table;
}

constexpr std::array<char16_t, 256> kByteTable = makeByteTable();

// True for the characters whose byte is their own number, the overwhelmingly common case.
constexpr bool isPlainChar(char16_t c)
{
    return c < 0x80 || (c >= 0xA0 && c < 0x100);
}

constexpr bool byteNeedsTable(unsigned char byte)
{
    return byte == 0 || (byte >= 0x80 && byte < 0xA0);
}

constexpr bool isSeparator(char16_t c)
{
    return c == kParagraphSeparator || c == kLineSeparator;
}

// Kept out of the hot loops: only characters of the five cp1252 gaps and above 0xFF get here.
int byteOfRareChar(char16_t c)
{
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == c) {
            return 0x80 + i;
        }
    }
    return -1;
}

char16_t *decodeSlowly(const unsigned char *bytes, std::size_t count, char16_t *out)
{
    for (std::size_t j = 0; j < count; ++j) {
        *out = kByteTable[bytes[j]];
        out += bytes[j] != 0 ? 1 : 0;
    }
    return out;
}

// Encodes count characters one by one from text[i]; false, with i at the culprit, when one
// has no byte.
bool encodeSlowly(std::u16string_view text, std::size_t &i, std::size_t count, std::string &out,
                  std::size_t &written)
{
    for (const std::size_t end = i + count; i < end; ++i) {
        const char16_t c = text[i];
        if (isSeparator(c)) {
            // One byte is kept for every character still to come; grow by an eighth at a time
            // so that many line breaks cost little.
            const std::size_t needed = written + 2 + (text.size() - i - 1);
            if (out.size() < needed) {
                out.resize(std::max(needed, out.size() + out.size() / 8));
            }
            out[written++] = '\r';
            out[written++] = '\n';
        } else if (const int byte = byteOfChar(c); byte >= 0) {
            out[written++] = static_cast<char>(byte);
        } else {
            return false;
        }
    }
    return true;
}

// The fast loops look at blocks of this many bytes or characters: plain blocks are copied
// whole, only the rare others go one by one.
#if defined(__SSE2__)

constexpr std::size_t kBlock = 16;

bool blockNeedsTable(const unsigned char *block)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
    // Moving 0x80..0x9F down to 0x00..0x1F lets an unsigned minimum test the range.
    const __m128i shifted = _mm_xor_si128(bytes, _mm_set1_epi8(static_cast<char>(0x80)));
    const __m128i high = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(0x1F)), shifted);
    const __m128i nul = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
    return _mm_movemask_epi8(_mm_or_si128(high, nul)) != 0;
}

void widenBlock(const unsigned char *block, char16_t *out)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
}

// Below 0x100 and outside 0x80..0x9F, for the two halves of a block.
__m128i plainMask(__m128i chars)
{
    const __m128i belowHundred = _mm_cmpeq_epi16(
        _mm_and_si128(chars, _mm_set1_epi16(static_cast<short>(0xFF00))), _mm_setzero_si128());
    const __m128i highControl = _mm_cmpeq_epi16(
        _mm_and_si128(chars, _mm_set1_epi16(static_cast<short>(0xFFE0))), _mm_set1_epi16(0x80));
    return _mm_andnot_si128(highControl, belowHundred);
}

// Narrows the block to out; returns how many characters from its start are plain, the only
// ones written correctly.
std::size_t narrowPlainPrefix(const char16_t *block, char *out)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(low, high));
    const __m128i plain = _mm_packs_epi16(plainMask(low), plainMask(high));
    const auto notPlain = static_cast<unsigned>(~_mm_movemask_epi8(plain) & 0xFFFF);
    return notPlain == 0 ? kBlock : static_cast<std::size_t>(__builtin_ctz(notPlain));
}

// How many bytes from the block's start are ASCII.
std::size_t asciiPrefix(const unsigned char *block)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    return high == 0 ? kBlock : static_cast<std::size_t>(__builtin_ctz(high));
}

// Narrows the block to out when every character is ASCII; false, with nothing written, if not.
bool narrowAsciiBlock(const char16_t *block, char *out)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 8));
    const __m128i above =
        _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(static_cast<short>(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(above, _mm_setzero_si128())) != 0xFFFF) {
        return false;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(low, high));
    return true;
}

#else

constexpr std::size_t kBlock = 16;

std::size_t asciiPrefix(const unsigned char *block)
{
    return static_cast<std::size_t>(
        std::find_if(block, block + kBlock, [](unsigned char b) { return b >= 0x80; }) - block);
}

bool narrowAsciiBlock(const char16_t *block, char *out)
{
    if (!std::all_of(block, block + kBlock, [](char16_t c) { return c < 0x80; })) {
        return false;
    }
    std::copy(block, block + kBlock, out);
    return true;
}

bool blockNeedsTable(const unsigned char *block)
{
    return std::any_of(block, block + kBlock, byteNeedsTable);
}

void widenBlock(const unsigned char *block, char16_t *out)
{
    std::copy(block, block + kBlock, out);
}

std::size_t narrowPlainPrefix(const char16_t *block, char *out)
{
    const char16_t *end = std::find_if_not(block, block + kBlock, isPlainChar);
    std::copy(block, end, out);
    return static_cast<std::size_t>(end - block);
}

#endif

// The length of the well-formed sequence starting at p with its lead byte 0x80 or above, or 0
// when it is ill-formed or cut off by end.  The second byte's range rules out overlong forms,
// surrogates and code points above 10FFFF.
std::size_t multiByteLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char lead = p[0];
    const auto room = end - p;
    if (lead >= 0xC2 && lead <= 0xDF) {
        return room >= 2 && isUtf8Continuation(p[1]) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return room >= 3 && p[1] >= low && p[1] <= high && isUtf8Continuation(p[2]) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return room >= 4 && p[1] >= low && p[1] <= high && isUtf8Continuation(p[2]) &&
                       isUtf8Continuation(p[3])
                   ? 4
                   : 0;
    }
    return 0;
}

struct Utf8Scan {
    bool valid = true;
    bool multiByte = false;
};

Utf8Scan scanUtf8(std::string_view bytes)
{
    Utf8Scan scan;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *end = p + bytes.size();
    while (p < end) {
        if (end - p >= static_cast<std::ptrdiff_t>(kBlock)) {
            const std::size_t ascii = asciiPrefix(p);
            p += ascii;
            if (ascii == kBlock) {
                continue;
            }
        } else if (*p < 0x80) {
            ++p;
            continue;
        }
        const std::size_t length = multiByteLength(p, end);
        if (length == 0) {
            scan.valid = false;
            return scan;
        }
        scan.multiByte = true;
        p += length;
    }
    return scan;
}

constexpr bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

constexpr bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Writes the UTF-8 of the characters from text[i] up to end (a pair may run one past it) at
// out; false, with i at the culprit, at a surrogate without its other half.
bool encodeUtf8Run(std::u16string_view text, std::size_t &i, std::size_t end, char *&out)
{
    while (i < end) {
        if (end - i >= kBlock && narrowAsciiBlock(text.data() + i, out)) {
            i += kBlock;
            out += kBlock;
            continue;
        }
        const char16_t c = text[i];
        const auto put = [&out](unsigned value) { *out++ = static_cast<char>(value); };
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (isSeparator(c)) {
            put('\r');
            put('\n');
        } else if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            const unsigned code = 0x10000 + ((c - 0xD800u) << 10) + (text[i + 1] - 0xDC00u);
            put(0xF0 | (code >> 18));
            put(0x80 | ((code >> 12) & 0x3F));
            put(0x80 | ((code >> 6) & 0x3F));
            put(0x80 | (code & 0x3F));
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            return false;
        } else {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
        ++i;
    }
    return true;
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    return scanUtf8(bytes).valid;
}

bool hasUtf8Text(std::string_view bytes)
{
    const Utf8Scan scan = scanUtf8(bytes);
    return scan.valid && scan.multiByte;
}

TextKind textKindOf(std::string_view bytes)
{
    const Utf8Scan scan = scanUtf8(bytes);
    if (!scan.valid || !scan.multiByte) {
        return TextKind::EightBit;
    }
    return bytes.starts_with(kUtf8Bom) ? TextKind::Utf8WithBom : TextKind::Utf8;
}

EncodeResult encodeUtf8(std::u16string_view text, std::string &out)
{
    // A slice at a time, with room for its worst case (three bytes a character, and a pair
    // running past its end), so the buffer never has to be checked per character.
    constexpr std::size_t kSlice = 4096;
    // Every character gives at least a byte: room for that many saves most of the regrowing.
    out.reserve(out.size() + text.size());
    std::size_t written = out.size();
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = std::min(text.size(), i + kSlice);
        out.resize(written + 3 * (end - i) + 3);
        char *cursor = out.data() + written;
        const bool ok = encodeUtf8Run(text, i, end, cursor);
        written = static_cast<std::size_t>(cursor - out.data());
        if (!ok) {
            out.resize(written);
            return {false, i};
        }
    }
    out.resize(written);
    return {};
}

char16_t charOfByte(std::uint8_t byte)
{
    return kByteTable[byte];
}

int byteOfChar(char16_t c)
{
    return isPlainChar(c) ? static_cast<int>(c) : byteOfRareChar(c);
}

bool needsTable(std::string_view bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t i = 0;
    for (; i + kBlock <= bytes.size(); i += kBlock) {
        if (blockNeedsTable(data + i)) {
            return true;
        }
    }
    return std::any_of(data + i, data + bytes.size(), byteNeedsTable);
}

std::size_t decodeBytes(std::string_view bytes, char16_t *dst)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    char16_t *out = dst;
    std::size_t i = 0;
    for (; i + kBlock <= bytes.size(); i += kBlock) {
        if (blockNeedsTable(data + i)) {
            out = decodeSlowly(data + i, kBlock, out);
        } else {
            widenBlock(data + i, out);
            out += kBlock;
        }
    }
    out = decodeSlowly(data + i, bytes.size() - i, out);
    return static_cast<std::size_t>(out - dst);
}

EncodeResult encodeText(std::u16string_view text, std::string &out)
{
    // One byte per character to begin with; line breaks make room for their second byte.
    out.resize(text.size());
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t slow = text.size() - i;
        if (slow >= kBlock) {
            const std::size_t plain = narrowPlainPrefix(text.data() + i, out.data() + written);
            i += plain;
            written += plain;
            slow = plain == kBlock ? 0 : 1;
        }
        if (!encodeSlowly(text, i, slow, out, written)) {
            out.clear();
            return {false, i};
        }
    }
    out.resize(written);
    return {};
}

} // namespace ordelo::core
