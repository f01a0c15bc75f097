#pragma once

#include "ui/view/TextPiece.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>

#include <QString>
#include <QTextLayout>

namespace ordelo::view {

// The options a line is laid out with, on screen and on paper alike: plain-text tab stops, and
// rows that wrap at word boundaries, or anywhere in a word too long for a row.
QTextOption rowOptions(bool wrap);

// The rows of a laid-out line: how many, and the widest one's natural width.
struct Rows {
    int count = 0;
    qreal width = 0;
};

// Breaks a layout whose text, font and options are set into rows of width, rowHeight apart.
Rows breakIntoRows(QTextLayout &layout, qreal width, qreal rowHeight);

// A piece's text as it is laid out: its own characters, with the input method's text being
// composed spliced in at the caret while there is one, so that it wraps and shapes with its
// neighbours.  Positions map to byte offsets of the piece's own text as PieceText maps them; a
// position inside the composed text maps to the caret's byte, and the caret's byte to the
// position after the composed text, where the character after the caret now stands.
class LaidText {
public:
    explicit LaidText(PieceText own) : m_own(std::move(own)) {}
    LaidText(PieceText own, std::uint32_t byte, const QString &preedit);

    const QString &text() const { return m_preeditLength > 0 ? m_text : m_own.text(); }
    qsizetype units() const { return text().size(); }
    std::uint32_t bytes() const { return m_own.bytes(); }
    std::uint32_t byteOf(qsizetype unit) const;
    qsizetype unitOf(std::uint32_t byte) const;
    // Where the composed text starts, or -1 when the piece holds none.
    qsizetype preeditUnit() const { return m_preeditLength > 0 ? m_preeditUnit : -1; }
    qsizetype preeditLength() const { return m_preeditLength; }

private:
    PieceText m_own;
    QString m_text;
    std::uint32_t m_preeditByte = 0;
    qsizetype m_preeditUnit = 0;
    qsizetype m_preeditLength = 0;
};

// One piece of a line laid out: its text, its rows (each placed at its row's height) and its
// width.
struct LaidPiece {
    LaidPiece(LaidText laidText, std::uint64_t relativeStart)
        : text(std::move(laidText)), start(relativeStart)
    {
    }

    LaidText text;
    // Where the piece starts, counted from its line's start.
    std::uint64_t start = 0;
    // Which of the input method's compositions the piece holds, and at which offset of the
    // text; 0 for none.
    std::uint64_t preeditSerial = 0;
    std::uint64_t preeditOffset = 0;
    QTextLayout layout;
    int rows = 1;
    qreal width = 0;
};

// The pieces laid out lately, by line and piece, the least recently used dropped first once
// there are too many or they hold too many characters.
class LayoutCache {
public:
    using Key = std::pair<std::uint64_t, std::uint64_t>;

    std::shared_ptr<const LaidPiece> find(const Key &key);
    void insert(const Key &key, std::shared_ptr<const LaidPiece> piece);
    void clear();
    // Lines first..last of the text before a change are gone; the lines after them moved by
    // delta.
    void linesChanged(std::uint64_t first, std::uint64_t last, std::int64_t delta);

private:
    struct Entry {
        std::shared_ptr<const LaidPiece> piece;
        std::list<Key>::iterator use;
    };

    void trim();

    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr qsizetype kMaxUnits = qsizetype{1} << 20;

    std::map<Key, Entry> m_entries;
    // Most recently used first.
    std::list<Key> m_uses;
    qsizetype m_units = 0;
};

} // namespace ordelo::view
