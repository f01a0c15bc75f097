/*
 * Holds text as a persistent treap of pieces, each a range of a shared chunk, kept in text order,
 * with every node caching the joined TextSummary of its subtree. Nodes never change once makeNode
 * builds them, so split, merge and extendLast rebuild only the path they walk and share the rest,
 * and an older root still reads as its own text. Queries descend by comparing the wanted position
 * with the left subtree's total, then with the node's piece.
 */
#include "core/text/piece_tree.h"

#include <cassert>

namespace ordelo::core {

namespace {

// Treap priorities: any well-mixed sequence keeps the tree's expected depth logarithmic.
std::uint64_t nextPriority()
{
    // Per-thread state, so threads building trees at once share nothing here.
    thread_local std::uint64_t state = 0x243F6A8885A308D3ull;
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

TextSummary rangeSummary(const TextChunk &chunk, std::uint64_t start, std::uint64_t length)
{
    const auto *p = reinterpret_cast<const unsigned char *>(chunk.data());
    const std::uint64_t end = start + length;
    ByteTally tally = chunk.tallyBefore(end);
    tally -= chunk.tallyBefore(start);
    // The chunk counts a pair whose CR lies just before the range; inside it, that LF is alone.
    if (start > 0 && p[start - 1] == '\r' && p[start] == '\n') {
        --tally.pairs;
    }
    TextSummary summary;
    summary.bytes = length;
    summary.chars = tally.chars;
    summary.eolBytes = tally.cr + tally.lf;
    summary.high = tally.high;
    summary.firstLf = p[start] == '\n';
    summary.lastCr = p[end - 1] == '\r';
    // A CR ending the range is not yet a break, since the next range may begin with its LF; join
    // adds it when it does not. E.g. "a\r" gives 0 breaks with lastCr, and "\nb" gives 1 (its LF,
    // alone here); they join to 1, while "a\r" then "b" joins to 0 + 0 + 1.
    summary.breaks = tally.cr + tally.lf - tally.pairs - (summary.lastCr ? 1 : 0);
    return summary;
}

PieceTree makeNode(PieceTree left, Piece piece, PieceTree right, std::uint64_t priority)
{
    auto node = std::make_shared<PieceNode>();
    // total is rebuilt from the children's totals and the piece; every query relies on it.
    node->total = join(join(summaryOf(left), piece.summary), summaryOf(right));
    node->left = std::move(left);
    node->right = std::move(right);
    node->piece = std::move(piece);
    node->priority = priority;
    return node;
}

void visitRuns(const PieceNode *node, std::uint64_t base, std::uint64_t begin, std::uint64_t end,
               const std::function<void(std::string_view)> &visit)
{
    // Prunes subtrees ending before begin or starting at or after end; base is this subtree's
    // first byte, and the in-order walk hands runs over in text order.
    if (node == nullptr || end <= base || begin >= base + node->total.bytes) {
        return;
    }
    const std::uint64_t pieceBase = base + summaryOf(node->left).bytes;
    visitRuns(node->left.get(), base, begin, end, visit);
    const Piece &piece = node->piece;
    const std::uint64_t from = std::max(begin, pieceBase);
    const std::uint64_t to = std::min(end, pieceBase + piece.length);
    if (from < to) {
        visit(std::string_view(piece.chunk->data() + piece.start + (from - pieceBase), to - from));
    }
    visitRuns(node->right.get(), pieceBase + piece.length, begin, end, visit);
}

} // namespace

TextSummary join(const TextSummary &a, const TextSummary &b)
{
    // An empty side is skipped whole, since its default firstLf and lastCr must not stand in for
    // the other side's ends.
    if (a.bytes == 0) {
        return b;
    }
    if (b.bytes == 0) {
        return a;
    }
    TextSummary sum;
    sum.bytes = a.bytes + b.bytes;
    sum.chars = a.chars + b.chars;
    sum.eolBytes = a.eolBytes + b.eolBytes;
    sum.high = a.high + b.high;
    sum.breaks = a.breaks + b.breaks + (a.lastCr && !b.firstLf ? 1 : 0);
    sum.firstLf = a.firstLf;
    sum.lastCr = b.lastCr;
    return sum;
}

Piece makePiece(std::shared_ptr<const TextChunk> chunk, std::uint64_t start, std::uint64_t length)
{
    // Zero-length pieces are refused, since rangeSummary reads the range's first and last bytes.
    assert(length > 0 && start + length <= chunk->size());
    Piece piece;
    piece.summary = rangeSummary(*chunk, start, length);
    piece.chunk = std::move(chunk);
    piece.start = start;
    piece.length = length;
    return piece;
}

TextSummary summaryOf(const PieceTree &tree)
{
    return tree ? tree->total : TextSummary{};
}

PieceTree leaf(Piece piece)
{
    return makeNode(nullptr, std::move(piece), nullptr, nextPriority());
}

// Gives [0, offset) and [offset, end) as two trees sharing every untouched node; an offset at or
// past the end leaves everything on the left.
std::pair<PieceTree, PieceTree> split(const PieceTree &tree, std::uint64_t offset)
{
    if (!tree || offset == 0) {
        return {nullptr, tree};
    }
    if (offset >= tree->total.bytes) {
        return {tree, nullptr};
    }
    const std::uint64_t leftBytes = summaryOf(tree->left).bytes;
    const Piece &piece = tree->piece;
    if (offset <= leftBytes) {
        auto [before, after] = split(tree->left, offset);
        return {before, makeNode(after, piece, tree->right, tree->priority)};
    }
    const std::uint64_t within = offset - leftBytes;
    if (within >= piece.length) {
        auto [before, after] = split(tree->right, within - piece.length);
        return {makeNode(tree->left, piece, before, tree->priority), after};
    }
    // The cut falls inside this piece. E.g. a 10-byte piece cut at 3 gives a 3-byte head and a
    // 7-byte tail over the same chunk, both at this node's priority, which stays above the
    // children each keeps.
    Piece head = makePiece(piece.chunk, piece.start, within);
    Piece tail = makePiece(piece.chunk, piece.start + within, piece.length - within);
    return {makeNode(tree->left, std::move(head), nullptr, tree->priority),
            makeNode(nullptr, std::move(tail), tree->right, tree->priority)};
}

PieceTree merge(const PieceTree &a, const PieceTree &b)
{
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    // Every byte of a must precede b's; the higher priority becomes the root, and the other tree
    // merges into its inner side.
    if (a->priority > b->priority) {
        return makeNode(a->left, a->piece, merge(a->right, b), a->priority);
    }
    return makeNode(merge(a, b->left), b->piece, b->right, b->priority);
}

const Piece &lastPiece(const PieceTree &tree)
{
    const PieceNode *node = tree.get();
    while (node->right) {
        node = node->right.get();
    }
    return node->piece;
}

// Lengthens the final piece by extra bytes its chunk must already hold (makePiece asserts it),
// rebuilding only the right spine.
PieceTree extendLast(const PieceTree &tree, std::uint64_t extra)
{
    if (tree->right) {
        return makeNode(tree->left, tree->piece, extendLast(tree->right, extra), tree->priority);
    }
    const Piece &piece = tree->piece;
    return makeNode(tree->left, makePiece(piece.chunk, piece.start, piece.length + extra), nullptr,
                    tree->priority);
}

// Summary of [0, offset): left subtrees and whole pieces are joined as they are passed, and only a
// piece cut by offset is summarized anew.
TextSummary summaryBefore(const PieceTree &tree, std::uint64_t offset)
{
    TextSummary before;
    const PieceNode *node = tree.get();
    while (node != nullptr && offset > 0) {
        const TextSummary left = summaryOf(node->left);
        if (offset <= left.bytes) {
            node = node->left.get();
            continue;
        }
        before = join(before, left);
        offset -= left.bytes;
        const Piece &piece = node->piece;
        if (offset < piece.length) {
            return join(before, rangeSummary(*piece.chunk, piece.start, offset));
        }
        before = join(before, piece.summary);
        offset -= piece.length;
        node = node->right.get();
    }
    return before;
}

// offset must be below the text's size; past it the walk falls off and the assertion fires.
char byteAt(const PieceTree &tree, std::uint64_t offset)
{
    const PieceNode *node = tree.get();
    while (node != nullptr) {
        const std::uint64_t leftBytes = summaryOf(node->left).bytes;
        if (offset < leftBytes) {
            node = node->left.get();
            continue;
        }
        offset -= leftBytes;
        const Piece &piece = node->piece;
        if (offset < piece.length) {
            return piece.chunk->data()[piece.start + offset];
        }
        offset -= piece.length;
        node = node->right.get();
    }
    assert(false && "offset past the end of the text");
    return '\0';
}

// Finds the count-th break, counting from 1, by going left while the breaks before plus the left
// subtree's reach count. The result is the offset findBreakEnd gives within the piece, or a CR's
// own offset when that CR ends the break.
std::uint64_t breakEnd(const PieceTree &tree, std::uint64_t count)
{
    // before: everything left of the current subtree; it always holds fewer than count ends.
    TextSummary before;
    const PieceNode *node = tree.get();
    while (node != nullptr) {
        const TextSummary withLeft = join(before, summaryOf(node->left));
        if (withLeft.breaks >= count) {
            node = node->left.get();
            continue;
        }
        const Piece &piece = node->piece;
        const TextSummary withPiece = join(withLeft, piece.summary);
        if (withPiece.breaks >= count) {
            std::uint64_t needed = count - withLeft.breaks;
            // A CR just before the piece ends a break unless the piece starts with its LF.
            if (withLeft.lastCr && !piece.summary.firstLf) {
                // E.g. for left text "ab\r" and piece "cd", join counts the CR only once the piece
                // follows. If that CR is the one needed, offset 2 is returned; otherwise it is
                // counted off and the search goes on in the piece.
                if (needed == 1) {
                    return withLeft.bytes - 1;
                }
                --needed;
            }
            const std::uint64_t at =
                piece.chunk->findBreakEnd(piece.start, piece.start + piece.length, needed);
            return withLeft.bytes + (at - piece.start);
        }
        before = withPiece;
        node = node->right.get();
    }
    // Only a CR ending the whole text is left, which the tree never counts; for "ab\r" and count 1
    // the result is 2.
    assert(before.lastCr && count == before.breaks + 1);
    return before.bytes - 1;
}

// Byte offset where the index-th character starts, found by character totals; an index at or past
// the count gives the text's size.
std::uint64_t offsetOfChar(const PieceTree &tree, std::uint64_t index)
{
    std::uint64_t bytesBefore = 0;
    const PieceNode *node = tree.get();
    while (node != nullptr) {
        const TextSummary left = summaryOf(node->left);
        if (index < left.chars) {
            node = node->left.get();
            continue;
        }
        index -= left.chars;
        bytesBefore += left.bytes;
        const Piece &piece = node->piece;
        if (index < piece.summary.chars) {
            const std::uint64_t at =
                piece.chunk->findChar(piece.start, piece.start + piece.length, index);
            return bytesBefore + (at - piece.start);
        }
        index -= piece.summary.chars;
        bytesBefore += piece.length;
        node = node->right.get();
    }
    return bytesBefore;
}

// Hands visit the bytes [offset, offset + length) as views into the chunks, one per piece touched,
// in order.
void forEachRun(const PieceTree &tree, std::uint64_t offset, std::uint64_t length,
                const std::function<void(std::string_view)> &visit)
{
    visitRuns(tree.get(), 0, offset, offset + length, visit);
}

} // namespace ordelo::core
