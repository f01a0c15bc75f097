#pragma once

#include "core/safe_save.h"
#include "core/text/text_buffer.h"
#include "core/utf16.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ordelo::core {

// Why a file could not be read: it is not a regular file or the system refused it (CannotOpen),
// or it would not fit in the memory the machine has free (TooLarge).  code is the system's error
// number when it gave one.
struct ReadFailure {
    enum class Kind : std::uint8_t { CannotOpen, TooLarge };
    Kind kind = Kind::CannotOpen;
    int code = 0;
};

// Reads a regular file whole into memory of the program's own, NUL bytes dropped (as they
// arrive, so that they never take memory) and the kind decided as every open does: a file that
// starts with a UTF-16 mark and whose rest is UTF-16 of that order is decoded into UTF-8 as it
// is read, the mark left out and each U+0000 dropped as a NUL byte is; any other file is read
// as bytes (one with a mark again from its start), and its kind is textKindOf's.  Never waits on
// a FIFO or a device; reads to the file's real end whatever size it claims, so one that grows or
// shrinks meanwhile gives what was read, but one whose text would take more than
// largestReadableFile(availableMemory()) bytes, NULs (or U+0000s) counted as a byte each, is
// TooLarge there: the block it reads into never grows past that.  Nothing another program does
// to the file afterwards reaches the text.  droppedNul, when given, is set to how many NUL bytes
// (or U+0000 characters) were left out.  Throws ReadFailure.
TextBuffer readTextFile(const std::string &path, std::uint64_t *droppedNul = nullptr);

// The largest file that available bytes of memory hold as read, less a margin for the index and
// the rest of the program (memory_rule.h).
std::uint64_t largestReadableFile(std::uint64_t available);

// For tests: when set, the bytes of a UTF-16 file read and decoded at a time, instead of about a
// MiB, so that small files meet many step edges.
std::optional<std::size_t> &utf16ReadStepOverride();

// A snapshot's bytes as Save writes them: the byte-order mark of a Utf8WithBom document first,
// then the text with every line break as CR LF, in pieces of about a MiB; a UTF-16 document's
// mark, then that text in UTF-16 of its order.
class SnapshotBytes final : public ByteSource {
public:
    explicit SnapshotBytes(TextSnapshot snapshot);

    std::string_view next() override;
    void rewind() override;

private:
    // Writes the next stretch of the text at out, as the file holds it; returns the end.
    char *stretch(char *out);

    TextSnapshot m_snapshot;
    // The bytes of the text taken for a piece.
    std::size_t m_stretch;
    std::unique_ptr<char[]> m_piece;
    // A UTF-16 document's stretch with its breaks widened, before it is encoded.
    std::unique_ptr<char[]> m_wide;
    std::optional<Utf16Encoder> m_encoder;
    std::uint64_t m_offset = 0;
    bool m_leadGiven = false;
    bool m_finished = false;
    // The last byte given was a CR, so an LF starting the next stretch is already written.
    bool m_afterCr = false;
};

// Writes the snapshot's bytes to path through saveFile (see there); throws SaveFailure.
void saveDocument(const std::string &path, const TextSnapshot &snapshot);

} // namespace ordelo::core
