#pragma once

#include "core/descriptor.h"
#include "core/journal/journal_format.h"
#include "core/text/text_buffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <vector>

// A journal of a document's unsaved edits, so that nothing typed is lost when the program dies
// without asking (a crash, a kill, a power cut, a log-off).  Each changed document has one file
// in the user's state folder, $XDG_STATE_HOME/ordelo/journal/ (if that folder is the user's; else
// ~/.local/state/ordelo/journal/), made 0700 and refused if anyone else owns or can enter it.
// The file holds the document's base and then every edit, and is locked by the running program
// that writes it, so another instance lists it as an orphan only once its writer is gone.
namespace ordelo::core::journal {

// Bytes that stay unchanged for as long as owner lives.  The journal holds owner until the bytes
// are written, so a large paste costs it no copy of its own.
struct SharedBytes {
    std::shared_ptr<const void> owner;
    std::string_view bytes;
};
SharedBytes shareBytes(std::string bytes);

// What a document's text started from.
struct Base {
    BaseKind kind = BaseKind::Untitled;
    FileIdentity file;     // a File: which one, and the checksum of the bytes read from it
    SharedBytes generated; // a Generated text's bytes, written by the journal's own thread
    // A File's bytes as read, checksummed by the journal's own thread (file.checksum is then
    // filled there), or a Generated text's bytes, which that thread writes: a gigabyte costs
    // the caller nothing.
    std::optional<TextSnapshot> text;
};
Base untitledBase();
Base fileBase(FileIdentity file);
Base fileBase(FileIdentity file, TextSnapshot asRead);
Base generatedBase(SharedBytes bytes);
Base generatedBase(TextSnapshot text);

// A file's identity from its status and the checksum (checksumOf, Checksum) of its bytes as read.
FileIdentity identityOf(std::string path, const struct stat &status, std::uint64_t checksum);

// The journal of one document.  Every call returns at once: the edits are only queued in memory,
// and the journal's own thread creates the file, writes the queue and syncs it (fdatasync) at
// most about a quarter of a second after the first edit it has not written yet, plus the time
// the disk takes.
class Journal final {
public:
    Journal(Base base, TextKind kind, std::string caption);
    // Writes and syncs whatever is queued, then stops: on an orderly exit the journal stays for
    // the next start.  After discard() it only waits for the thread to finish.
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Removed bytes at offset were replaced by inserted, which is copied.
    void append(std::uint64_t offset, std::uint64_t removed, std::string_view inserted);
    // The same for bytes shared rather than copied (a paste, a drop, a whole-text replacement).
    void append(std::uint64_t offset, std::uint64_t removed, SharedBytes inserted);
    // From here on the text is of kind (an 8-bit text of ASCII alone became UTF-8): replay
    // rebuilds it as that kind.
    void setKind(TextKind kind);
    // Waits until every edit appended so far is synced; false when the journal failed or was
    // discarded first.
    bool flush();
    // The document was saved or let go: the journal's file is removed and later edits ignored.
    void discard();
    // 0, or the error that stopped the journal (nothing more is written after it).
    int failure() const;
    // The journal's file, once it exists.
    std::string path() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread m_writer;
};

// A journal left by a program that is gone: its header, or why it could not be read.
struct Orphan {
    std::string path;
    int error = 0; // 0, EBADMSG for a file that is not a readable journal, or the open's error
    Header header; // caption, kind and base (header.file.path for a file)
};

// The journals in the user's journal folder that no running program holds.  Unreadable ones are
// listed with their error and left where they are.
std::vector<Orphan> findOrphans();

// An orphan taken by this program: locked, so no other instance takes it while its text is
// rebuilt and put in a window.
class ClaimedJournal final {
public:
    explicit ClaimedJournal(std::string path);
    // 0 once claimed; EWOULDBLOCK when a running program holds it, or the open's error.
    int error() const { return m_error; }
    // Rebuilds the text into sink: a file base is read again by loadBase and used only if it is
    // the same file with the same bytes.
    ReplayResult replay(ReplaySink &sink, const BaseLoader &loadBase);
    ReplayResult replay(ReplaySink &sink);
    // Removes the journal, once its text is safe elsewhere; false with errno set on failure.
    bool remove();

private:
    std::string m_path;
    Descriptor m_fd;
    int m_error = 0;
};

// A file base's bytes when the file is the one described, with the same bytes; else nothing.
std::optional<std::string> loadFileBase(const FileIdentity &file);
// The same for a base checksummed as the editor holds the file's text (read by readTextFile:
// NUL bytes dropped, a UTF-16 file as UTF-8, without a byte-order mark): those bytes.
std::optional<std::string> loadTextFileBase(const FileIdentity &file);

} // namespace ordelo::core::journal
