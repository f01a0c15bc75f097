#pragma once

#include "core/text/text_chunk.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

namespace ordelo::core {

// What the index knows of a run of text.  The CR a run ends with cannot be judged alone (an LF
// may follow in the next run), so it stays out of breaks and is only flagged; joining two runs
// settles it.
struct TextSummary {
    std::uint64_t bytes = 0;
    std::uint64_t chars = 0;
    std::uint64_t breaks = 0;   // line break ends, the trailing CR aside
    std::uint64_t eolBytes = 0; // CR and LF bytes
    std::uint64_t high = 0;     // bytes 128 to 255
    bool firstLf = false;
    bool lastCr = false;

    // Every break of the text, the trailing CR included: what a document of this run holds.
    std::uint64_t allBreaks() const { return breaks + (lastCr ? 1 : 0); }
};

// The summary of a followed by b.
TextSummary join(const TextSummary &a, const TextSummary &b);

// A run of bytes of one chunk.
struct Piece {
    std::shared_ptr<const TextChunk> chunk;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    TextSummary summary;
};

// The piece of chunk over [start, start + length), length > 0, with its summary.
Piece makePiece(std::shared_ptr<const TextChunk> chunk, std::uint64_t start, std::uint64_t length);

// A node of a persistent treap of pieces ordered by position: nodes are never changed once
// built, an edit copies the O(log n) nodes on its path and shares the rest, so any old root
// stays a complete, valid text for as long as someone holds it.
struct PieceNode;
using PieceTree = std::shared_ptr<const PieceNode>;

struct PieceNode {
    PieceTree left;
    PieceTree right;
    Piece piece;
    TextSummary total;
    std::uint64_t priority = 0;
};

TextSummary summaryOf(const PieceTree &tree);

PieceTree leaf(Piece piece);

// Everything before offset, and everything from it; a piece that offset falls inside is cut.
std::pair<PieceTree, PieceTree> split(const PieceTree &tree, std::uint64_t offset);

// a followed by b.
PieceTree merge(const PieceTree &a, const PieceTree &b);

// The last piece of a non-empty tree.
const Piece &lastPiece(const PieceTree &tree);

// The tree with its last piece grown by extra bytes of its chunk, written since it was made.
PieceTree extendLast(const PieceTree &tree, std::uint64_t extra);

// The summary of the bytes before offset (offset <= the tree's size).
TextSummary summaryBefore(const PieceTree &tree, std::uint64_t offset);

// The byte at offset (offset < the tree's size).
char byteAt(const PieceTree &tree, std::uint64_t offset);

// The offset of the count-th line break end (1 <= count <= allBreaks()).
std::uint64_t breakEnd(const PieceTree &tree, std::uint64_t count);

// The offset of character number index (index <= chars; the size when index == chars).
std::uint64_t offsetOfChar(const PieceTree &tree, std::uint64_t index);

// Calls visit with the bytes of [offset, offset + length), in order, a piece at a time.
void forEachRun(const PieceTree &tree, std::uint64_t offset, std::uint64_t length,
                const std::function<void(std::string_view)> &visit);

} // namespace ordelo::core
