#pragma once

#include "ui/view/TextPiece.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>

#include <QTextLayout>

namespace ordelo::view {

// One piece of a line laid out: its text, its rows (each placed at its row's height) and its
// width.
struct LaidPiece {
    LaidPiece(PieceText pieceText, std::uint64_t relativeStart)
        : text(std::move(pieceText)), start(relativeStart)
    {
    }

    PieceText text;
    // Where the piece starts, counted from its line's start.
    std::uint64_t start = 0;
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
