/*
 * Lists, claims and replays journals left in the user's journal folder, and reloads the file a
 * journal was based on. findOrphans opens each journal with a shared non-blocking lock through
 * openLocked, reads its header with FdReader, and skips any journal whose lock another process
 * holds. It also deletes unfinished hidden files that nobody locks. A ClaimedJournal keeps an
 * exclusive lock for as long as it lives, so it can replay the journal from the start and then
 * remove it. loadFileBase and loadTextFileBase return a base's bytes only when the file's identity
 * and checksum still match.
 */
#include "core/journal/checksum.h"
#include "core/journal/journal.h"
#include "core/journal/journal_folder.h"
#include "core/text/document_file.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ordelo::core::journal {

namespace {

// Journals have names that end in kJournalSuffix and do not start with a dot; unfinished ones are
// hidden names that end in kUnfinishedSuffix.
constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::string_view kUnfinishedSuffix = ".new";

// A journal read from its file, as long as the file was when it was opened.
class FdReader final : public ByteReader {
public:
    // left starts at the size fstat gave and counts down as bytes are read, so readers that check
    // left() before allocating stop at that size.
    FdReader(int fd, std::uint64_t size) : m_fd(fd), m_left(size) {}
    long long read(char *into, std::size_t size) override
    {
        std::size_t got = 0;
        // Retries on EINTR, returns -1 on any other error, and stops early at end of file, so a
        // short count means the file ended.
        while (got < size) {
            const ssize_t n = ::read(m_fd, into + got, size - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return -1;
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        // The min keeps m_left from wrapping below zero when the file grew after its size was
        // taken.
        m_left -= std::min<std::uint64_t>(m_left, got);
        return static_cast<long long>(got);
    }
    std::uint64_t left() const override { return m_left; }

private:
    int m_fd;
    std::uint64_t m_left;
};

// Opens a journal and takes its lock: shared to look at it, exclusive to claim it.  Sets error
// to EWOULDBLOCK when a running program holds it.
Descriptor openLocked(int at, const std::string &name, int lock, int &error)
{
    // O_NOFOLLOW refuses a symbolic link; O_NONBLOCK makes opening a FIFO return at once, and the
    // S_ISREG test then turns it away with EBADMSG.
    Descriptor fd(::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0) {
        error = errno;
        return Descriptor();
    }
    if (!S_ISREG(status.st_mode)) {
        error = EBADMSG;
        return Descriptor();
    }
    // LOCK_NB fails at once instead of waiting when a conflicting lock is held; EAGAIN is folded
    // into EWOULDBLOCK so callers test one value.
    if (::flock(fd.get(), lock | LOCK_NB) != 0) {
        error = errno == EAGAIN ? EWOULDBLOCK : errno;
        return Descriptor();
    }
    error = 0;
    return fd;
}

std::uint64_t sizeOf(int fd)
{
    struct stat status {};
    // Returns 0 when fstat fails, so the reader sees an empty file and readHeader fails.
    return ::fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// held is true only for EWOULDBLOCK, and every other error still yields an Orphan that carries it.
// The descriptor closes on return, which drops the shared lock.
Orphan orphanAt(int folder, const std::string &folderPath, const std::string &name, bool &held)
{
    Orphan orphan;
    orphan.path = folderPath + "/" + name;
    const Descriptor fd = openLocked(folder, name, LOCK_SH, orphan.error);
    held = orphan.error == EWOULDBLOCK;
    if (!fd.valid()) {
        return orphan;
    }
    FdReader reader(fd.get(), sizeOf(fd.get()));
    const std::optional<Header> header = readHeader(reader);
    orphan.error = header ? 0 : EBADMSG;
    orphan.header = header.value_or(Header{});
    return orphan;
}

} // namespace

// Returns an empty list when the folder is missing, because openJournalFolder(false) makes
// nothing.
std::vector<Orphan> findOrphans()
{
    std::vector<Orphan> orphans;
    const std::optional<JournalFolder> folder = openJournalFolder(false);
    const int listed =
        folder ? ::openat(folder->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(listed >= 0 ? ::fdopendir(listed) : nullptr,
                                                   ::closedir);
    if (!dir) {
        // fdopendir failed, so listed is still open and must be closed here.
        if (listed >= 0) {
            ::close(listed);
        }
        return orphans;
    }
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.starts_with('.') && name.ends_with(kUnfinishedSuffix)) {
            // A journal its writer never finished making holds no edit; once nobody holds it,
            // it is only in the way.
            int error = 0;
            if (openLocked(folder->fd.get(), name, LOCK_EX, error).valid()) {
                ::unlinkat(folder->fd.get(), name.c_str(), 0);
            }
            continue;
        }
        // Skips ".", "..", every other hidden name and any name without the journal suffix.
        if (name.starts_with('.') || !name.ends_with(kJournalSuffix)) {
            continue;
        }
        bool held = false;
        Orphan orphan = orphanAt(folder->fd.get(), folder->path, name, held);
        // A journal that is held belongs to a running program; unreadable ones are still listed
        // with their error.
        if (!held) {
            orphans.push_back(std::move(orphan));
        }
    }
    return orphans;
}

ClaimedJournal::ClaimedJournal(std::string path) : m_path(std::move(path))
{
    // The exclusive lock lasts as long as m_fd, so no other instance can claim or list this
    // journal while the object exists.
    m_fd = openLocked(AT_FDCWD, m_path, LOCK_EX, m_error);
}

ReplayResult ClaimedJournal::replay(ReplaySink &sink)
{
    return replay(sink, loadFileBase);
}

ReplayResult ClaimedJournal::replay(ReplaySink &sink, const BaseLoader &loadBase)
{
    if (!m_fd.valid()) {
        ReplayResult result;
        result.error = m_error;
        return result;
    }
    // Rewinds so that replay can run more than once on the same claim.
    if (::lseek(m_fd.get(), 0, SEEK_SET) != 0) {
        ReplayResult result;
        result.error = errno;
        return result;
    }
    FdReader reader(m_fd.get(), sizeOf(m_fd.get()));
    return journal::replay(reader, sink, loadBase);
}

bool ClaimedJournal::remove()
{
    // A journal that was never claimed is not removed; errno carries the claim's own error.
    if (!m_fd.valid()) {
        errno = m_error;
        return false;
    }
    return ::unlink(m_path.c_str()) == 0;
}

std::optional<std::string> loadFileBase(const FileIdentity &file)
{
    // A fresh fstat and the stored checksum rebuild the identity, so any change in the fields
    // taken from the status rejects the file before it is read.
    const Descriptor fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        identityOf(file.path, status, file.checksum) != file) {
        return std::nullopt;
    }
    std::string bytes(file.size, '\0');
    FdReader reader(fd.get(), file.size);
    char extra = 0;
    // After file.size bytes, the one-byte read must hit end of file, which rejects a file that
    // grew; the checksum then rejects different bytes of the same size.
    if (reader.read(bytes.data(), bytes.size()) != static_cast<long long>(bytes.size()) ||
        ::read(fd.get(), &extra, 1) != 0 || checksumOf(bytes) != file.checksum) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> loadTextFileBase(const FileIdentity &file)
{
    struct stat status {};
    if (::stat(file.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        identityOf(file.path, status, file.checksum) != file) {
        return std::nullopt;
    }
    try {
        const TextBuffer buffer = readTextFile(file.path);
        Checksum checksum;
        // The checksum is taken over the converted text, the same bytes the editor held, not over
        // the raw file; a ReadFailure gives nothing.
        buffer.text().forEachRun([&](std::string_view run) { checksum.update(run); });
        if (checksum.value() != file.checksum) {
            return std::nullopt;
        }
        return buffer.text().bytes();
    } catch (const ReadFailure &) {
        return std::nullopt;
    }
}

} // namespace ordelo::core::journal
