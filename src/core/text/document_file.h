#pragma once

#include "core/safe_save.h"
#include "core/text/text_buffer.h"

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
// arrive, so that they never take memory) and the kind decided as every open does.  Never waits
// on a FIFO or a device; reads to the file's real end whatever size it claims, so one that grows
// or shrinks meanwhile gives what was read, but one that goes on past
// largestReadableFile(availableMemory()) bytes, NULs counted, is TooLarge there: the block it
// reads into never grows past that.  Nothing another program does to the file afterwards
// reaches the text.  Throws ReadFailure.
TextBuffer readTextFile(const std::string &path);

// The memory a file may take as read: what the system says it can give without swapping, less a
// margin for the index and the rest of the program.
std::uint64_t availableMemory();
std::uint64_t largestReadableFile(std::uint64_t available);

// Whether the system can give bytes more memory without swapping and still leave the margin the
// rest of the program needs: asked before an edit, a copy or a Cypher run that takes memory
// in proportion to the text, so that the program is refused rather than killed.
bool memoryHolds(std::uint64_t bytes);

// For tests: when set, the memory figure reads go by instead of the system's.
std::optional<std::uint64_t> &availableMemoryOverride();

// A snapshot's bytes as Save writes them: the byte-order mark of a Utf8WithBom document first,
// then the text with every line break as CR LF, in pieces of about a MiB.
class SnapshotBytes final : public ByteSource {
public:
    explicit SnapshotBytes(TextSnapshot snapshot);

    std::string_view next() override;
    void rewind() override;

private:
    TextSnapshot m_snapshot;
    std::unique_ptr<char[]> m_piece;
    std::uint64_t m_offset = 0;
    bool m_leadGiven = false;
    // The last byte given was a CR, so an LF starting the next stretch is already written.
    bool m_afterCr = false;
};

// Writes the snapshot's bytes to path through saveFile (see there); throws SaveFailure.
void saveDocument(const std::string &path, const TextSnapshot &snapshot);

} // namespace ordelo::core
