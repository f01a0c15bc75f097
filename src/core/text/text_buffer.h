#pragma once

#include "core/text/piece_tree.h"
#include "core/text_format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordelo::core {

// Copies run to out with every line break as CR LF, the editor's text's way, and returns the end
// of what it wrote (at most twice run's size).  afterCr says the byte before run was a CR, whose
// break is already written, and is left saying so for the next run.
char *widenBreaks(std::string_view run, bool &afterCr, char *out);

// Moves the bytes after each NUL down over it; returns how many bytes are left.  About as fast
// as the bytes can be read, so that a loader can run it on each step of a file as it arrives.
std::size_t dropNul(char *bytes, std::size_t size);

// One immutable state of a document's text: the bytes of its kind (one byte per character for
// an 8-bit document, UTF-8 for a UTF-8 or UTF-16 one, the byte-order mark aside) with line
// breaks as the file had them.  Copying one costs a reference count, whatever the text's size,
// and a copy stays valid and unchanged while the buffer it came from goes on being edited, so a
// long reader (a save, the Cypher run) can take one and let the user type.
//
// Offsets count bytes; character positions count the characters those bytes hold, a CR and an
// LF one each.  A line ends at a CR LF pair, a lone LF or a lone CR; lines are numbered from 0.
// Every query costs O(log n) in the number of edits plus a scan of a few KiB, never more with
// the size of the text or the length of a line.
class TextSnapshot {
public:
    TextSnapshot() = default;

    TextKind kind() const { return m_kind; }
    bool utf8() const { return m_kind != TextKind::EightBit; }

    std::uint64_t size() const { return summaryOf(m_root).bytes; }
    bool empty() const { return !m_root; }
    std::uint64_t charCount() const { return summaryOf(m_root).chars; }
    std::uint64_t lineCount() const { return summaryOf(m_root).allBreaks() + 1; }
    // True when every byte is below 128, which reads the same in every kind but UTF-16's.
    bool ascii() const { return summaryOf(m_root).high == 0; }

    // The bytes as held, whole or from a range.
    std::string bytes() const { return bytes(0, size()); }
    std::string bytes(std::uint64_t offset, std::uint64_t length) const;
    char byteAt(std::uint64_t offset) const;
    // Calls visit with the bytes of the text in order, a run at a time, with no copy; the
    // second over [offset, offset + length) only.
    void forEachRun(const std::function<void(std::string_view)> &visit) const;
    void forEachRun(std::uint64_t offset, std::uint64_t length,
                    const std::function<void(std::string_view)> &visit) const;

    // The whole text as the editor's text reads: every line break a CR LF pair.
    std::string text() const;
    std::uint64_t textSize() const;

    // Where line starts; where its text ends, before its break (line < lineCount()).
    std::uint64_t lineStart(std::uint64_t line) const;
    std::uint64_t lineEnd(std::uint64_t line) const;
    std::string lineText(std::uint64_t line) const;
    // The line that offset lies in (offset <= size()); an offset between the CR and the LF of a
    // pair lies in the line that the pair ends.
    std::uint64_t lineOfOffset(std::uint64_t offset) const;

    std::uint64_t charOfOffset(std::uint64_t offset) const;
    std::uint64_t offsetOfChar(std::uint64_t index) const;
    // True where a character starts, and at the end.
    bool isCharBoundary(std::uint64_t offset) const;

    // Positions as an editor's text reads them: characters with every line break, a CR LF
    // pair included, counted once.  offset must not fall between a CR and its LF.
    std::uint64_t textCharCount() const;
    std::uint64_t textCharOfOffset(std::uint64_t offset) const;
    // The offset of the text character number index (the size when index is past the end).
    std::uint64_t offsetOfTextChar(std::uint64_t index) const;

private:
    friend class TextBuffer;

    PieceTree m_root;
    TextKind m_kind = TextKind::EightBit;
};

// How an edit joins the undo history.  Typing: a single character typed at the end of the
// characters typed just before joins their step, and a single character erased just before or
// at where the previous erasing step erased joins that one (Backspace and Delete held down);
// line breaks, several characters, an edit anywhere else, sealUndoStep(), undo and redo all
// start a new step.  Separate: the edit is a step of its own.
enum class EditGrouping : std::uint8_t { Separate, Typing };

// What an undo or redo changed: length bytes at offset became inserted bytes.  A document's
// listeners are also given the text before and after it, so none has to keep its own copy.
struct TextChange {
    std::uint64_t offset = 0;
    std::uint64_t removed = 0;
    std::uint64_t inserted = 0;
    TextSnapshot before{};
    TextSnapshot after{};
};

// A document's text being edited: the bytes as read, held in memory, and the text of every
// edit in append-only chunks, indexed by a persistent balanced tree of pieces, with undo and
// redo as recorded edits that keep what they removed as shared pieces, so that even undoing
// the deletion of a gigabyte costs O(log n).
class TextBuffer {
public:
    explicit TextBuffer(TextKind kind = TextKind::EightBit);

    // A file's bytes as read: NUL bytes are dropped and the kind decided as every open does
    // (textKindOf).  adopt() keeps the first size bytes of the block itself, with no copy; a
    // loader reads into a block from ByteBlock::allocate().
    static TextBuffer fromBytes(std::string_view bytes);
    static TextBuffer adopt(ByteBlock bytes, std::size_t size);
    // The same for bytes whose NULs are already dropped (dropNul, as readTextFile does while it
    // reads), so that a gigabyte is not scanned for them twice.
    static TextBuffer adoptNulFree(ByteBlock bytes, std::size_t size);
    // The first size bytes of the block as text of kind, kept as they are: for bytes made from
    // a document of that kind (no NUL byte, no byte-order mark, valid UTF-8 for a UTF-8 kind),
    // which the guess of a file's kind could take for another.
    static TextBuffer adopt(ByteBlock bytes, std::size_t size, TextKind kind);
    // The same for bytes copied into a block of their own.
    static TextBuffer copyOf(std::string_view bytes, TextKind kind);

    TextBuffer(TextBuffer &&) noexcept = default;
    TextBuffer &operator=(TextBuffer &&) noexcept = default;
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;
    ~TextBuffer() = default;

    const TextSnapshot &text() const { return m_text; }
    TextSnapshot snapshot() const { return m_text; }
    TextKind kind() const { return m_text.kind(); }

    // Replaces length bytes at offset with bytes, NUL bytes left out; returns how many bytes
    // went in.  Both ends must be character boundaries and, in a UTF-8 document, bytes valid
    // UTF-8 (std::invalid_argument otherwise); a range past the end is std::out_of_range.
    std::uint64_t replace(std::uint64_t offset, std::uint64_t length, std::string_view bytes,
                          EditGrouping grouping = EditGrouping::Separate);
    std::uint64_t insert(std::uint64_t offset, std::string_view bytes,
                         EditGrouping grouping = EditGrouping::Separate)
    {
        return replace(offset, 0, bytes, grouping);
    }
    void erase(std::uint64_t offset, std::uint64_t length,
               EditGrouping grouping = EditGrouping::Separate)
    {
        replace(offset, length, {}, grouping);
    }

    // Ends the typing step, so the next edit starts a new one (the caret moved, the text was
    // saved).
    void sealUndoStep() { m_stepOpen = false; }

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    std::optional<TextChange> undo();
    std::optional<TextChange> redo();

    // Makes an 8-bit text a UTF-8 one, for a character that has no byte in 8-bit text.  Only
    // ASCII reads the same in both, so it is refused (false) when the text, or anything undo or
    // redo could bring back, holds a byte of 128 or more; the bytes themselves never change.
    bool becomeUtf8();

private:
    enum class StepKind : std::uint8_t { Other, Typing, Erasing };

    // length bytes at offset were put there by the step, which took removed out.
    struct Step {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        PieceTree removed;
        StepKind kind = StepKind::Other;
    };

    void checkEdit(std::uint64_t offset, std::uint64_t length, std::string_view bytes) const;
    PieceTree appendText(const PieceTree &before, std::string_view bytes);
    void record(std::uint64_t offset, std::uint64_t length, std::uint64_t inserted,
                PieceTree removed, StepKind kind);
    StepKind stepKind(std::uint64_t length, std::string_view bytes, const PieceTree &removed,
                      EditGrouping grouping) const;
    TextChange swap(Step &step);

    TextSnapshot m_text;
    std::shared_ptr<TextChunk> m_added;
    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    bool m_stepOpen = false;
};

} // namespace ordelo::core
