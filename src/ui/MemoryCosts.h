#pragma once

#include <cstdint>

namespace ordelo {

// What the editor's own forms of a text cost in memory, asked of the memory rule before the work
// that takes them, so that a request too large is refused rather than the program killed.

// A UTF-16 unit inserted: its copy with the breaks made U+2029 (2 bytes), its bytes (3 at most)
// and their copy in the buffer's store (3).
inline constexpr std::uint64_t kInsertBytesPerUnit = 2 + 3 + 3;
// A UTF-16 unit set as a window's whole text: its bytes (3 at most) and the buffer's block (3).
inline constexpr std::uint64_t kWholeTextBytesPerUnit = 3 + 3;
// A byte of the document for the clipboard: its character (2 bytes), and the copies the breaks'
// replacement makes (4).
inline constexpr std::uint64_t kClipBytesPerByte = 2 + 4;
// A byte of the document read out by the accessibility interface: its character (2 bytes) and the
// readable copy with single LF breaks (3 at most).
inline constexpr std::uint64_t kReadOutBytesPerByte = 2 + 3;
// A byte a drag moves or passes over: as read, joined with the rest, and copied into the buffer.
inline constexpr std::uint64_t kMovedBytesPerByte = 3;

} // namespace ordelo
