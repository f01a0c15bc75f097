#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ordelo::core {

// The byte-order marks a UTF-16 file starts with.
inline constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
inline constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

enum class ByteOrder : std::uint8_t { Little, Big };

// The order the mark at the start of bytes gives; nothing when they start with neither mark.
std::optional<ByteOrder> utf16MarkOf(std::string_view bytes);

// The mark of an order.
std::string_view utf16Mark(ByteOrder order);

// Turns UTF-16 bytes of one order into UTF-8, a piece at a time; a piece may end inside a unit
// or between the halves of a pair.  A surrogate that is not half of a pair comes out as its own
// three-byte form (ED A0..ED BF, as no valid UTF-8 has it) and makes the text invalid, so that
// nothing is lost and Utf16Encoder gives the same bytes back.
class Utf16Decoder final {
public:
    explicit Utf16Decoder(ByteOrder order) : m_order(order) {}

    // The most bytes decode() writes for a piece of size bytes.
    static constexpr std::size_t room(std::size_t size) { return size / 2 * 3 + 8; }

    // Writes the UTF-8 of bytes at out and returns where it ends.
    char *decode(std::string_view bytes, char *out);
    // Writes what a pending lone high surrogate stands for; after it, oddByte() tells whether
    // one byte was left over (a text of odd length).
    char *finish(char *out);

    // No surrogate so far was unpaired.
    bool valid() const { return m_valid; }
    // The byte left over after the last whole unit, when there is one.
    std::optional<std::uint8_t> oddByte() const;

private:
    char *put(char16_t unit, char *out);

    ByteOrder m_order;
    bool m_valid = true;
    bool m_hasByte = false;
    std::uint8_t m_byte = 0;
    char16_t m_high = 0; // a high surrogate waiting for its low half, or 0
};

// Turns UTF-8 (with the three-byte forms of lone surrogates Utf16Decoder writes) into UTF-16
// bytes of one order, a piece at a time; a piece may end inside a sequence.  A byte that starts
// no sequence becomes U+FFFD, which text the program made never holds.
class Utf16Encoder final {
public:
    explicit Utf16Encoder(ByteOrder order) : m_order(order) {}

    // The most bytes encode() writes for a piece of size bytes.
    static constexpr std::size_t room(std::size_t size) { return size * 2 + 8; }

    // Writes the UTF-16 of utf8 at out and returns where it ends.
    char *encode(std::string_view utf8, char *out);
    // Writes U+FFFD for a sequence cut off at the very end, if there is one.
    char *finish(char *out);

private:
    char *flushPending(char *out);

    ByteOrder m_order;
    char m_pending[4] = {};
    std::uint8_t m_pendingSize = 0;
};

// Whether bytes (after a mark) are UTF-16 of that order: an even length and every surrogate half
// of a pair.
bool isUtf16(std::string_view bytes, ByteOrder order);

// Whether bytes given piece by piece (after the mark) are UTF-16 of an order, as isUtf16 says of
// them whole: a piece may end inside a unit or between the halves of a pair, whose bytes (three
// at most) wait for the next piece.
class Utf16Check final {
public:
    explicit Utf16Check(ByteOrder order) : m_order(order) {}

    // Takes the next piece; false once the bytes so far cannot be UTF-16, whatever follows.
    bool feed(std::string_view piece);
    // Whether the bytes given are UTF-16: none was found wrong and none waits at their end.
    bool valid() const { return m_valid && m_heldSize == 0; }

private:
    // Checks the whole units and pairs at the start of bytes and returns the rest.
    std::string_view checkWhole(std::string_view bytes);

    ByteOrder m_order;
    bool m_valid = true;
    char m_held[4] = {};
    std::size_t m_heldSize = 0;
};

} // namespace ordelo::core
