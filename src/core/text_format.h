#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ordelo::core {

// True for the bytes 0x80..0xBF, which continue a UTF-8 sequence and never start one.
constexpr bool isUtf8Continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// A document is bytes; the editor holds one character per byte.  Bytes 0x80..0x9F take the
// characters code page 1252 gives them (the five it leaves unassigned keep their own number),
// every other byte the character of the same number.
char16_t charOfByte(std::uint8_t byte);

// The byte of a character, or -1 when no byte maps to it.
int byteOfChar(char16_t c);

// True when some byte needs the table (0x80..0x9F) or must be dropped (NUL).
bool needsTable(std::string_view bytes);

// Decodes bytes into dst (room for bytes.size() characters), dropping NUL bytes; returns the
// number of characters written.  Line breaks are left as they are.
std::size_t decodeBytes(std::string_view bytes, char16_t *dst);

// Where encoding stopped: the index of the first character no byte maps to.
struct EncodeResult {
    bool ok = true;
    std::size_t badIndex = 0;
};

// Encodes the editor's raw text: U+2029 (paragraph break) and U+2028 become CR LF, every other
// character its byte.  On failure out holds nothing useful.
EncodeResult encodeText(std::u16string_view text, std::string &out);

// How a document's text is held: one character per byte, or UTF-8 (with or without a leading
// byte-order mark, which stays out of the editor's text and is written back on save).  A UTF-16
// file's text is held as UTF-8 too, and turned back into UTF-16 of its order, with its mark, on
// save.
enum class TextKind : std::uint8_t { EightBit, Utf8, Utf8WithBom, Utf16Le, Utf16Be };

// Whether a kind's file is UTF-16.
constexpr bool isUtf16Kind(TextKind kind)
{
    return kind == TextKind::Utf16Le || kind == TextKind::Utf16Be;
}

// True when bytes are well-formed UTF-8: no overlong form, lone continuation byte, cut-off
// sequence, surrogate code point (ED A0..ED BF), byte F5..FF or code point above 10FFFF.
bool isValidUtf8(std::string_view bytes);

// True when bytes are valid UTF-8 holding at least one multi-byte sequence.
bool hasUtf8Text(std::string_view bytes);

// The kind a file's bytes (NUL bytes already dropped) are opened as when the file is not UTF-16:
// UTF-8 when they are valid UTF-8 with a multi-byte sequence; every other file is 8-bit.
TextKind textKindOf(std::string_view bytes);

// The byte-order mark a UTF-8 file may start with.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Appends the UTF-8 bytes of the editor's raw text to out: U+2029 and U+2028 become CR LF,
// every other character its UTF-8 sequence.  Fails at a surrogate that is not half of a pair;
// out then holds nothing useful.  Callers going a line at a time never split a pair.
EncodeResult encodeUtf8(std::u16string_view text, std::string &out);

} // namespace ordelo::core
