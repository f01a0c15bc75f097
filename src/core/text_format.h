#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ordelo::core {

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

// The 1-based line number of index in the raw text (paragraph and line separators end lines).
std::size_t lineOfIndex(std::u16string_view text, std::size_t index);

} // namespace ordelo::core
