#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ordelo::core {

// The bytes of a save, handed out a piece at a time so that no copy of the whole text is needed.
class ByteSource {
public:
    ByteSource() = default;
    ByteSource(const ByteSource &) = delete;
    ByteSource &operator=(const ByteSource &) = delete;
    ByteSource(ByteSource &&) = delete;
    ByteSource &operator=(ByteSource &&) = delete;
    virtual ~ByteSource() = default;
    // The next bytes, valid until the next call; empty once all were given.  May throw when the
    // rest cannot be made; the save then ends as if writing had failed, the old file kept.
    virtual std::string_view next() = 0;
    // Starts again from the first byte.
    virtual void rewind() = 0;
};

// Why a save ended: it could not start (nothing was changed), or writing failed, with the
// system's error number when it gave one.  recoveryPath names the recovery copy that holds the
// old text when a failed write in place could not put the old bytes back.
struct SaveFailure {
    enum class Stage { Create, Write };
    Stage stage = Stage::Write;
    int code = 0;
    std::string recoveryPath;
};

// How long a pipe or device may take no bytes at all before the save gives up on it.
inline constexpr int kStallMillis = 5000;

// The suffix of the copy of the old bytes that a save in place keeps while it overwrites a file:
// NAME.ordelo-recovery, or NAME.ordelo-recovery-2, -3... when earlier copies are still there.
inline constexpr std::string_view kRecoverySuffix = ".ordelo-recovery";

// Writes the source's bytes to path so that no failure and no kill at any instant loses the old
// text.  A file with one name gets a complete, synced new file renamed over it; a file that must
// keep its inode (other hard links, an owner or attribute the saver cannot give a new file, a
// disk without room for both, a mount that refuses the rename) is overwritten in place after its
// old bytes are copied, synced, under a recovery name beside it (or in a folder of the user's own
// where the one beside is full or not safe from other users), and the copy is removed once the
// new bytes and length are synced.  Links are followed by the system's own lookup, with its
// rules, and every later step works in the folder that lookup found; pipes and devices are
// written into, never waiting without end.  Throws SaveFailure.
void saveFile(const std::string &path, ByteSource &source);

// Whether the system's lookup of path finds nothing there at all (no file, no link, no folder),
// so that a save would make a new file; false when anything is there or the lookup is refused.
bool nameIsFree(const std::string &path);

// For tests: faults the save meets instead of the system's answers.
struct SaveFaults {
    long long failWritesAfter = -1; // writes of the text fail with EIO past this many bytes
    int syncError = 0;              // syncing the new text fails with this error number
    int renameError = 0;            // renaming the new file over the old fails with this one
    int stallMillis = kStallMillis; // how long a pipe may take nothing
    // The random parts of the save's own names, taken first, so that a test can put something
    // at a name before the save comes to it.
    std::vector<std::uint32_t> nameNumbers;
};
SaveFaults &saveFaults();

} // namespace ordelo::core
