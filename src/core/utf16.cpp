/*
 * Converts UTF-16 bytes of either byte order to and from UTF-8, and checks UTF-16, each a piece at
 * a time. Utf16Decoder joins a byte left over from the last piece with the next piece's first
 * byte, and keeps a high surrogate in m_high until its low half arrives; put() turns each unit
 * into UTF-8. Utf16Encoder keeps a UTF-8 sequence cut at a piece's end in m_pending, completes it
 * from the next piece, then decodes the rest with decodeSequence and writes units with putPoint.
 * Utf16Check holds up to four bytes between pieces and hands whole units and pairs to isUtf16.
 * With SSE2, runs of ASCII or surrogate-free units go eight or sixteen at a time, and finish()
 * must follow the last piece so held bytes are written.
 */
#include "core/utf16.h"

#include "core/text_format.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ordelo::core {

namespace {

// Written for a byte that starts no UTF-8 sequence, and for a sequence still cut off when the
// encoder finishes.
constexpr char32_t kReplacement = 0xFFFD;

constexpr bool isHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr bool isLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// For Little the first byte is the low half, so bytes 41 00 give 0x0041; for Big the bytes 00 41
// give it.
char16_t unitAt(const unsigned char *at, ByteOrder order)
{
    return order == ByteOrder::Little ? static_cast<char16_t>(at[0] | (at[1] << 8))
                                      : static_cast<char16_t>((at[0] << 8) | at[1]);
}

// Only the low 16 bits are written, so callers pass one unit at a time: 0x20AC goes out as AC 20
// for Little and 20 AC for Big.
char *putUnit(char32_t unit, ByteOrder order, char *out)
{
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>((unit >> 8) & 0xFF);
    out[0] = order == ByteOrder::Little ? low : high;
    out[1] = order == ByteOrder::Little ? high : low;
    return out + 2;
}

// The UTF-8 of a code point; a lone surrogate gets its own three-byte form.
char *putUtf8(char32_t point, char *out)
{
    // The length follows the range: U+20AC is below 0x10000 and gives three bytes, 0xE0|0x2,
    // 0x80|0x02 and 0x80|0x2C, that is E2 82 AC.
    if (point < 0x80) {
        *out++ = static_cast<char>(point);
    } else if (point < 0x800) {
        *out++ = static_cast<char>(0xC0 | (point >> 6));
        *out++ = static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (point >> 12));
        *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (point & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (point >> 18));
        *out++ = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (point & 0x3F));
    }
    return out;
}

// Decodes the UTF-8 sequence at at: its length, or 0 when the bytes before end are only the
// start of one.  A byte that starts no sequence, or one cut by another byte, is one U+FFFD.
std::size_t decodeSequence(const unsigned char *at, const unsigned char *end, char32_t &point)
{
    // The caller must make sure at lies before end; only the continuation bytes are checked
    // against end.
    const unsigned char lead = at[0];
    std::size_t length = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    // C0, C1 and F5..FF fall to the last branch, as do lone continuation bytes 80..BF, and each
    // becomes one U+FFFD.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
    } else {
        point = kReplacement;
        return 1;
    }
    // Each continuation byte adds six bits: E2 gives 0x2, then 82 gives 0x82, then AC gives
    // 0x20AC.
    for (std::size_t i = 1; i < length; ++i) {
        // Returning 0 lets the caller keep the sequence's bytes and complete it from the next
        // piece.
        if (at + i >= end) {
            return 0;
        }
        // Only the lead byte is used up, so the byte that broke the sequence is decoded next on
        // its own.
        if (!isUtf8Continuation(at[i])) {
            point = kReplacement;
            return 1;
        }
        point = (point << 6) | (at[i] & 0x3F);
    }
    return length;
}

// U+1F600 less 0x10000 is 0xF600, giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00; points
// below 0x10000, lone surrogates included, become a single unit.
char *putPoint(char32_t point, ByteOrder order, char *out)
{
    if (point < 0x10000) {
        return putUnit(point, order, out);
    }
    point -= 0x10000;
    out = putUnit(0xD800 + (point >> 10), order, out);
    return putUnit(0xDC00 + (point & 0x3FF), order, out);
}

#if defined(__SSE2__)
// For Big order the two bytes of every 16-bit lane are swapped, so each lane holds the unit's
// value as a little-endian load reads it.
__m128i inLittleOrder(__m128i units, ByteOrder order)
{
    return order == ByteOrder::Little
               ? units
               : _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
}
#endif

// Whether the unit at at is a high surrogate, from its lead byte alone.
bool startsPair(const char *at, ByteOrder order)
{
    const auto lead = static_cast<unsigned char>(order == ByteOrder::Little ? at[1] : at[0]);
    // The lead byte is the unit's high byte, and it is D8..DB exactly when its top six bits equal
    // those of 0xD8.
    return (lead & 0xFC) == 0xD8;
}

} // namespace

// Both marks are two bytes long, so input shorter than two bytes gives nothing.
std::optional<ByteOrder> utf16MarkOf(std::string_view bytes)
{
    if (bytes.starts_with(kUtf16LeBom)) {
        return ByteOrder::Little;
    }
    if (bytes.starts_with(kUtf16BeBom)) {
        return ByteOrder::Big;
    }
    return std::nullopt;
}

std::string_view utf16Mark(ByteOrder order)
{
    return order == ByteOrder::Little ? kUtf16LeBom : kUtf16BeBom;
}

char *Utf16Decoder::decode(std::string_view bytes, char *out)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *end = in + bytes.size();
    unsigned char joined[2];
    // The byte held from the last piece and this piece's first byte make one unit; an empty piece
    // leaves the byte waiting.
    if (m_hasByte && in < end) {
        joined[0] = m_byte;
        joined[1] = *in++;
        m_hasByte = false;
        out = put(unitAt(joined, m_order), out);
    }
    while (end - in >= 2) {
#if defined(__SSE2__)
        // Text is mostly ASCII: eight units at a time while they all are.
        const __m128i asciiMask = _mm_set1_epi16(static_cast<short>(0xFF80));
        // Only while no high surrogate waits, since a waiting one must meet the next unit through
        // put().
        while (m_high == 0 && end - in >= 16) {
            const __m128i units =
                inLittleOrder(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), m_order);
            const __m128i high = _mm_and_si128(units, asciiMask);
            // A unit below 0x80 is zero under 0xFF80; only when all eight are does the compare set
            // all sixteen mask bits.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) {
                break;
            }
            // packus narrows the eight units to eight bytes, which are the ASCII characters
            // themselves, and the low 64 bits are stored.
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
            in += 16;
            out += 8;
        }
        // The fast loop may leave fewer than two bytes.
        if (end - in < 2) {
            break;
        }
#endif
        out = put(unitAt(in, m_order), out);
        in += 2;
    }
    // With an odd number of bytes the last one waits for the next piece, or for oddByte() after
    // finish().
    if (in < end) {
        m_hasByte = true;
        m_byte = *in;
    }
    return out;
}

char *Utf16Decoder::put(char16_t unit, char *out)
{
    if (m_high != 0) {
        const char16_t high = m_high;
        m_high = 0;
        if (isLowSurrogate(unit)) {
            // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            return putUtf8(0x10000 + ((char32_t(high) - 0xD800) << 10) + (unit - 0xDC00), out);
        }
        // The unpaired high surrogate goes out alone in its three-byte form, and the current unit
        // is then handled on its own below.
        m_valid = false;
        out = putUtf8(high, out);
    }
    if (isHighSurrogate(unit)) {
        m_high = unit;
        return out;
    }
    // A low surrogate with no high one before it is written in its own three-byte form and makes
    // the text invalid.
    if (isLowSurrogate(unit)) {
        m_valid = false;
    }
    return putUtf8(unit, out);
}

char *Utf16Decoder::finish(char *out)
{
    // A high surrogate still waiting at the end has no low half, so it is written alone and makes
    // the text invalid.
    if (m_high != 0) {
        m_valid = false;
        out = putUtf8(m_high, out);
        m_high = 0;
    }
    return out;
}

std::optional<std::uint8_t> Utf16Decoder::oddByte() const
{
    return m_hasByte ? std::optional<std::uint8_t>(m_byte) : std::nullopt;
}

char *Utf16Encoder::encode(std::string_view utf8, char *out)
{
    const auto *in = reinterpret_cast<const unsigned char *>(utf8.data());
    const unsigned char *end = in + utf8.size();
    while (m_pendingSize > 0 && in < end) {
        // The sequence cut at the last piece's end, completed from this one's start.
        unsigned char joined[8];
        std::memcpy(joined, m_pending, m_pendingSize);
        // Four bytes are always enough to complete any sequence that was cut.
        const std::size_t taken = std::min<std::size_t>(end - in, 4);
        std::memcpy(joined + m_pendingSize, in, taken);
        char32_t point = 0;
        const std::size_t length = decodeSequence(joined, joined + m_pendingSize + taken, point);
        // The piece is too short to complete the sequence; taken then covers the whole piece,
        // which joins the pending bytes.
        if (length == 0) {
            std::memcpy(m_pending + m_pendingSize, in, taken);
            m_pendingSize = static_cast<std::uint8_t>(m_pendingSize + taken);
            return out;
        }
        out = putPoint(point, m_order, out);
        // Only the bytes that came from this piece are skipped: pending E2 82 and a piece starting
        // AC give length 3, so in moves by one.
        if (length >= m_pendingSize) {
            in += length - m_pendingSize;
            m_pendingSize = 0;
        } else {
            // A U+FFFD for the first pending byte: the others are looked at again.
            m_pendingSize = static_cast<std::uint8_t>(m_pendingSize - length);
            std::memmove(m_pending, m_pending + length, m_pendingSize);
        }
    }
    while (in < end) {
#if defined(__SSE2__)
        // Sixteen ASCII bytes at a time become sixteen units.
        while (end - in >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            // The mask is nonzero when any of the sixteen bytes has its top bit set, that is, is
            // not ASCII.
            if (_mm_movemask_epi8(bytes) != 0) {
                break;
            }
            const __m128i zero = _mm_setzero_si128();
            const bool little = m_order == ByteOrder::Little;
            // Interleaving with zero makes each byte a unit: byte then 00 for Little, 00 then byte
            // for Big.
            const __m128i low =
                little ? _mm_unpacklo_epi8(bytes, zero) : _mm_unpacklo_epi8(zero, bytes);
            const __m128i high =
                little ? _mm_unpackhi_epi8(bytes, zero) : _mm_unpackhi_epi8(zero, bytes);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), low);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), high);
            in += 16;
            out += 32;
        }
        if (in >= end) {
            break;
        }
#endif
        char32_t point = 0;
        const std::size_t length = decodeSequence(in, end, point);
        // A sequence cut at the piece's end, at most three bytes, waits in m_pending for the next
        // piece.
        if (length == 0) {
            m_pendingSize = static_cast<std::uint8_t>(end - in);
            std::memcpy(m_pending, in, m_pendingSize);
            break;
        }
        out = putPoint(point, m_order, out);
        in += length;
    }
    return out;
}

char *Utf16Encoder::finish(char *out)
{
    return flushPending(out);
}

char *Utf16Encoder::flushPending(char *out)
{
    // Whatever is pending, it all becomes a single U+FFFD.
    if (m_pendingSize > 0) {
        m_pendingSize = 0;
        out = putUnit(kReplacement, m_order, out);
    }
    return out;
}

bool isUtf16(std::string_view bytes, ByteOrder order)
{
    // An odd number of bytes cannot be whole units.
    if (bytes.size() % 2 != 0) {
        return false;
    }
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *end = in + bytes.size();
    while (in < end) {
#if defined(__SSE2__)
        // Most text has no surrogate at all: eight units at a time while none is one.
        const __m128i surrogateMask = _mm_set1_epi16(static_cast<short>(0xF800));
        const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
        while (end - in >= 16) {
            const __m128i units =
                inLittleOrder(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), order);
            // Under 0xF800 every unit from D800 to DFFF, high or low, gives 0xD800, so any
            // surrogate sends the block to the unit-by-unit check.
            const __m128i masked = _mm_and_si128(units, surrogateMask);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(masked, surrogate)) != 0) {
                break;
            }
            in += 16;
        }
        if (in >= end) {
            break;
        }
#endif
        const char16_t unit = unitAt(in, order);
        in += 2;
        // A low surrogate reached here has no high one before it.
        if (isLowSurrogate(unit)) {
            return false;
        }
        if (isHighSurrogate(unit)) {
            // A high surrogate needs a low one right after it within these bytes.
            if (end - in < 2 || !isLowSurrogate(unitAt(in, order))) {
                return false;
            }
            in += 2;
        }
    }
    return true;
}

bool Utf16Check::feed(std::string_view piece)
{
    // The bytes waiting are made up into a unit or pair from the piece's start first.
    while (m_valid && m_heldSize > 0 && !piece.empty()) {
        // m_held is topped up to four bytes at most from the piece's start.
        const std::size_t take = std::min(piece.size(), sizeof m_held - m_heldSize);
        std::memcpy(m_held + m_heldSize, piece.data(), take);
        piece.remove_prefix(take);
        // checkWhole checks what it can and returns the trailing bytes still waiting, which are
        // held again; the loop repeats while held bytes and piece bytes both remain.
        const std::string_view rest = checkWhole({m_held, m_heldSize + take});
        std::memmove(m_held, rest.data(), rest.size());
        m_heldSize = rest.size();
    }
    if (m_valid && !piece.empty()) {
        const std::string_view rest = checkWhole(piece);
        // What the piece leaves over (an odd byte or an unfinished pair) becomes the held bytes.
        std::memcpy(m_held, rest.data(), rest.size());
        m_heldSize = rest.size();
    }
    // m_valid is only ever and-ed with new results, so once false it stays false.
    return m_valid;
}

std::string_view Utf16Check::checkWhole(std::string_view bytes)
{
    // Rounded down to whole units: five bytes give four.
    std::size_t whole = bytes.size() & ~std::size_t{1};
    // A high surrogate at the end waits for its low half.
    if (whole >= 2 && startsPair(bytes.data() + whole - 2, m_order)) {
        whole -= 2;
    }
    m_valid = m_valid && isUtf16(bytes.substr(0, whole), m_order);
    return bytes.substr(whole);
}

} // namespace ordelo::core
