#pragma once

#include "core/text/text_buffer.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include <QString>

namespace ordelo::view {

// A line longer than this many bytes is shown in pieces.  Shaping and laying out text costs
// about a quarter of a microsecond a character here (64 KiB: 17 ms), so a line up to this size
// is still laid out whole at every typed letter within a few milliseconds and wraps as one.
inline constexpr std::uint64_t kLongLineBytes = std::uint64_t{16} * 1024;
// The nominal size of a piece of a long line: a screen shows a few at most, each laid out in
// about 2 ms, and a window full of long lines with word wrap off lays out one or two each.
inline constexpr std::uint64_t kPieceBytes = std::uint64_t{8} * 1024;
// How far before a nominal cut a blank is looked for, so pieces end between words.
inline constexpr std::uint64_t kCutSlack = 256;

// The pieces of one line: where each starts, found from the line's own bytes near each
// nominal cut, so that any piece is found without reading the rest of the line.
class LinePieces {
public:
    LinePieces(const core::TextSnapshot &text, std::uint64_t line);

    std::uint64_t lineStart() const { return m_start; }
    std::uint64_t lineEnd() const { return m_end; }
    std::uint64_t count() const { return m_count; }
    // Absolute offsets of piece k's first byte and of the byte after its last (the line's end
    // for k past the last piece).
    std::uint64_t start(std::uint64_t k) const;
    std::uint64_t end(std::uint64_t k) const { return k + 1 < m_count ? start(k + 1) : m_end; }
    // The piece holding offset (the last one for the line's end).
    std::uint64_t pieceOf(std::uint64_t offset) const;

private:
    const core::TextSnapshot &m_text;
    std::uint64_t m_start = 0;
    std::uint64_t m_end = 0;
    std::uint64_t m_count = 1;
};

// A piece's bytes as the screen shows them, with the map between its UTF-16 positions and its
// byte offsets (relative to the piece's start).
class PieceText {
public:
    PieceText(std::string_view bytes, bool utf8);

    const QString &text() const { return m_text; }
    qsizetype units() const { return m_text.size(); }
    std::uint32_t bytes() const { return m_bytes; }
    // The byte offset where a UTF-16 position starts (the second half of a pair maps to the
    // character's start); units() maps to bytes().
    std::uint32_t byteOf(qsizetype unit) const;
    // The UTF-16 position of the character holding a byte offset.
    qsizetype unitOf(std::uint32_t byte) const;

private:
    QString m_text;
    // Empty for an 8-bit piece, where positions and offsets are the same; otherwise one entry
    // per UTF-16 unit and one for the end.
    std::vector<std::uint32_t> m_unitBytes;
    std::uint32_t m_bytes = 0;
};

// A document's bytes as the editor's characters, with no position map: 8-bit bytes through the
// code page 1252 table, UTF-8 decoded.
QString decodeText(std::string_view bytes, bool utf8);

// Text with every line break (CR LF, a lone CR or LF) one LF, as the clipboard and the
// accessibility interface read it.
QString withLfBreaks(QString text);

// UTF-8 bytes as characters, a leading U+FEFF kept (a file's own byte-order mark never reaches
// the text).
QString decodeUtf8(std::string_view bytes);

// The distance between tab stops on screen, in logical pixels, as plain-text editors have it; a
// printer's layout scales it to its own resolution.
inline constexpr qreal kTabStop = 80;

// The length of the UTF-8 sequence a lead byte starts (1 for anything else).
int utf8Length(unsigned char lead);

} // namespace ordelo::view
