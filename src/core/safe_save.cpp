#include "core/safe_save.h"

#include "core/descriptor.h"
#include "core/fd_write.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace ordelo::core {

namespace {

// Bytes gathered before each write.
constexpr std::size_t kBufferBytes = std::size_t(1) << 20;
// As many symbolic links as the system itself follows before it calls it a loop.
constexpr int kMaxLinkHops = 40;
constexpr mode_t kModeBits = 07777;
// Recovery names tried before the folder counts as unusable for one.
constexpr int kMaxRecoveryNames = 1000;
// Room for the prefix and suffixes within the longest file name.
constexpr std::size_t kMaxBaseName = 200;

[[noreturn]] void cannotCreate()
{
    throw SaveFailure{SaveFailure::Stage::Create, 0};
}

[[noreturn]] void cannotWrite(int code)
{
    throw SaveFailure{SaveFailure::Stage::Write, code};
}

bool isDiskFull(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

// Removes a file under construction unless it was given its real name.
class TempName {
public:
    explicit TempName(std::string path = {}) : m_path(std::move(path)) {}
    TempName(const TempName &) = delete;
    TempName &operator=(const TempName &) = delete;
    TempName(TempName &&) = delete;
    TempName &operator=(TempName &&) = delete;
    ~TempName()
    {
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }
    const std::string &path() const { return m_path; }
    void reset(std::string path) { m_path = std::move(path); }
    void keep() { m_path.clear(); }

private:
    std::string m_path;
};

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string baseOf(const std::string &path)
{
    return path.substr(path.rfind('/') + 1).substr(0, kMaxBaseName);
}

std::string tempFolder()
{
    const char *dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir == '/' ? std::string(dir) : std::string("/tmp");
}

// Follows symbolic links to the name that is written, so that a link stays a link.
std::string linkTarget(std::string path)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
            cannotCreate();
        }
        target.resize(static_cast<std::size_t>(n));
        if (!target.starts_with('/')) {
            target.insert(0, folderOf(path) + '/');
        }
        path = std::move(target);
    }
    cannotCreate();
}

// Writes bytes of the text; written counts them for the test fault.
void writeText(int fd, const char *data, std::size_t size, long long &written, int stallMillis)
{
    const long long limit = saveFaults().failWritesAfter;
    std::size_t allowed = size;
    if (limit >= 0) {
        allowed = static_cast<std::size_t>(
            std::clamp<long long>(limit - written, 0, static_cast<long long>(size)));
    }
    if (!writeAll(fd, data, allowed, stallMillis)) {
        cannotWrite(errno);
    }
    written += static_cast<long long>(allowed);
    if (allowed < size) {
        cannotWrite(EIO);
    }
}

// Writes everything the source gives at fd's offset, a full buffer at a time; returns the count.
long long writeSource(int fd, ByteSource &source, int stallMillis = -1)
{
    const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    std::size_t filled = 0;
    long long written = 0;
    for (std::string_view piece = source.next(); !piece.empty(); piece = source.next()) {
        if (filled + piece.size() > kBufferBytes) {
            writeText(fd, buffer.get(), filled, written, stallMillis);
            filled = 0;
        }
        if (piece.size() >= kBufferBytes) {
            writeText(fd, piece.data(), piece.size(), written, stallMillis);
            continue;
        }
        std::memcpy(buffer.get() + filled, piece.data(), piece.size());
        filled += piece.size();
    }
    writeText(fd, buffer.get(), filled, written, stallMillis);
    return written;
}

// Copies size bytes from the start of one file to the start of another.
void copyBytes(int from, int to, off_t size)
{
    const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    for (off_t done = 0; done < size;) {
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(size - done, kBufferBytes));
        const ssize_t n = ::pread(from, buffer.get(), wanted, done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            cannotWrite(n < 0 ? errno : EIO);
        }
        if (!writeAll(to, buffer.get(), static_cast<std::size_t>(n))) {
            cannotWrite(errno);
        }
        done += n;
    }
}

// Syncs the new text; the test fault stands in for a disk that fails to keep it.
bool syncText(int fd)
{
    beforeChange();
    if (saveFaults().syncError != 0) {
        errno = saveFaults().syncError;
        return false;
    }
    return ::fsync(fd) == 0;
}

bool syncFile(int fd)
{
    beforeChange();
    return ::fsync(fd) == 0;
}

// Makes a folder's entries last; a file system that cannot sync folders keeps them anyway.
bool syncFolder(const std::string &folder)
{
    const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    beforeChange();
    return ::fsync(fd.get()) == 0 || errno == EINVAL;
}

// Puts the new file in the old one's place; the test fault stands in for a refused rename.
bool renameOver(const std::string &from, const std::string &to)
{
    beforeChange();
    if (saveFaults().renameError != 0) {
        errno = saveFaults().renameError;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::uint32_t randomTag()
{
    static std::mt19937 generator{std::random_device{}()};
    return static_cast<std::uint32_t>(generator());
}

// A new, empty file in folder under a hidden name of its own, which the guard removes.
Descriptor createHidden(const std::string &folder, const std::string &base, mode_t mode,
                        TempName &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", randomTag());
        std::string path = folder;
        path.append("/.").append(base).append(".").append(tag).append("~");
        beforeChange();
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            name.reset(std::move(path));
        }
        if (fd >= 0 || errno != EEXIST) {
            return Descriptor(fd);
        }
    }
    return Descriptor();
}

// Gives the new file the old one's extended attributes, access lists among them; false when one
// cannot be given.
bool copyAttributes(int from, int to)
{
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) {
        return size == 0 || errno == ENOTSUP;
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(from, names.data(), names.size());
    if (size < 0) {
        return false;
    }
    const char *end = names.data() + size;
    for (const char *name = names.data(); name < end; name += std::strlen(name) + 1) {
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        std::string value(static_cast<std::size_t>(std::max<ssize_t>(length, 0)), '\0');
        const ssize_t got = length < 0 ? -1 : ::fgetxattr(from, name, value.data(), value.size());
        beforeChange();
        if (got < 0 || ::fsetxattr(to, name, value.data(), std::size_t(got), 0) != 0) {
            return false;
        }
    }
    return true;
}

// Gives the new file the old one's owner, group and extended attributes; false when the saver
// may not.
bool copyIdentity(int from, const struct stat &old, int to)
{
    struct stat now {};
    if (::fstat(to, &now) != 0) {
        return false;
    }
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        beforeChange();
        if (::fchown(to, old.st_uid, old.st_gid) != 0) {
            return false;
        }
    }
    return copyAttributes(from, to);
}

// Writes a complete new file beside target and renames it over target.  old is the open old
// file (with its status), or -1 for a new name.  False when the new file cannot be what the old
// one is, or the disk has no room for both: then the old file must be written in place.
bool replaceByRename(const std::string &target, int old, const struct stat &status,
                     ByteSource &source)
{
    TempName name;
    const Descriptor temp =
        createHidden(folderOf(target), baseOf(target), old >= 0 ? 0600 : 0666, name);
    if (!temp.valid()) {
        if (old >= 0) {
            return false;
        }
        cannotCreate();
    }
    if (old >= 0 && !copyIdentity(old, status, temp.get())) {
        return false;
    }
    try {
        writeSource(temp.get(), source);
        // Last, because a change of owner and writing both clear the set-id bits.
        if (old >= 0) {
            beforeChange();
            if (::fchmod(temp.get(), status.st_mode & kModeBits) != 0) {
                cannotWrite(errno);
            }
        }
        if (!syncText(temp.get())) {
            cannotWrite(errno);
        }
    } catch (const SaveFailure &failure) {
        if (old >= 0 && isDiskFull(failure.code)) {
            return false;
        }
        throw;
    }
    if (!renameOver(name.path(), target)) {
        cannotWrite(errno);
    }
    name.keep();
    syncFolder(folderOf(target));
    return true;
}

// Gives a complete copy its recovery name, never replacing an earlier copy; false with errno set
// when no name could be given.
bool nameRecovery(const std::string &from, const std::string &folder, const std::string &base,
                  std::string &named)
{
    for (int n = 1; n <= kMaxRecoveryNames; ++n) {
        named = folder;
        named.append("/").append(base).append(kRecoverySuffix);
        if (n > 1) {
            named.append("-").append(std::to_string(n));
        }
        beforeChange();
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, named.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        // A file system without the no-replace rename still refuses to link over a name.
        if (errno == EINVAL && ::link(from.c_str(), named.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// The old bytes of a file written in place, complete and synced under a recovery name before the
// file's first byte changes, so that a kill at any later instant leaves them to be found.
class RecoveryCopy {
public:
    // Beside the file, where its user looks; in the temporary folder when that disk is full, or
    // when awayOnly because the copy beside took the room the new text needs.
    RecoveryCopy(const std::string &target, int old, off_t size, bool awayOnly = false)
    {
        int code = 0;
        for (const std::string &folder : {folderOf(target), tempFolder()}) {
            if (awayOnly && folder == folderOf(target)) {
                continue;
            }
            if (make(folder, baseOf(target), old, size)) {
                m_beside = folder == folderOf(target);
                return;
            }
            code = errno;
        }
        cannotWrite(code);
    }

    int fd() const { return m_fd.get(); }
    bool beside() const { return m_beside; }

    // Removes the copy once the file holds what it should again.
    void discard()
    {
        // Closed first: an open file keeps its room on the disk after its name is gone.
        m_fd = Descriptor();
        beforeChange();
        if (::unlink(m_path.c_str()) == 0) {
            syncFolder(folderOf(m_path));
        }
    }

private:
    bool make(const std::string &folder, const std::string &base, int old, off_t size)
    {
        TempName hidden;
        Descriptor fd = createHidden(folder, base, 0600, hidden);
        if (!fd.valid()) {
            return false;
        }
        try {
            copyBytes(old, fd.get(), size);
        } catch (const SaveFailure &failure) {
            errno = failure.code;
            return false;
        }
        if (!syncFile(fd.get()) || !nameRecovery(hidden.path(), folder, base, m_path)) {
            return false;
        }
        hidden.keep();
        if (!syncFolder(folder)) {
            const int code = errno;
            ::unlink(m_path.c_str());
            errno = code;
            return false;
        }
        m_fd = std::move(fd);
        return true;
    }

    Descriptor m_fd;
    std::string m_path;
    bool m_beside = false;
};

// Puts the kept bytes back after a failed write in place; true when the file holds them again.
bool restoreBytes(int aside, int old, off_t size)
{
    try {
        if (::lseek(old, 0, SEEK_SET) != 0) {
            return false;
        }
        copyBytes(aside, old, size);
        beforeChange();
        return ::ftruncate(old, size) == 0 && syncFile(old);
    } catch (const SaveFailure &) {
        return false;
    }
}

// Writes the source over the old file and removes the copy once the new text and length are
// synced.  On a failure the old bytes are put back from the copy (which stays where they could
// not be); returns the disk-full error instead of throwing it when mayRetry and the copy is kept.
int writeOver(int old, off_t oldSize, ByteSource &source, RecoveryCopy &copy, bool mayRetry)
{
    try {
        if (::lseek(old, 0, SEEK_SET) != 0) {
            cannotWrite(errno);
        }
        const long long size = writeSource(old, source);
        beforeChange();
        if (::ftruncate(old, size) != 0 || !syncText(old)) {
            cannotWrite(errno);
        }
    } catch (const SaveFailure &failure) {
        if (!restoreBytes(copy.fd(), old, oldSize)) {
            throw;
        }
        if (mayRetry && isDiskFull(failure.code)) {
            return failure.code;
        }
        copy.discard();
        throw;
    } catch (...) {
        if (restoreBytes(copy.fd(), old, oldSize)) {
            copy.discard();
        }
        throw;
    }
    copy.discard();
    return 0;
}

// Overwrites the old file without emptying it first, its bytes kept in a recovery copy and put
// back when writing fails.  The file stays the same inode with everything it carries.
void overwriteInPlace(const std::string &target, int old, const struct stat &status,
                      ByteSource &source)
{
    RecoveryCopy copy(target, old, status.st_size);
    const int full = writeOver(old, status.st_size, source, copy, copy.beside());
    if (full != 0) {
        // The copy beside the file took the room its new text needs: the copy moves to the
        // temporary folder, the old one going only once the new one is complete.
        std::optional<RecoveryCopy> away;
        try {
            away.emplace(target, old, status.st_size, true);
        } catch (const SaveFailure &) {
            copy.discard();
            cannotWrite(full);
        }
        copy.discard();
        source.rewind();
        writeOver(old, status.st_size, source, *away, false);
    }
    // Writing by someone other than the owner clears the set-id bits; the owner may set them back.
    struct stat now {};
    if (::fstat(old, &now) == 0 && (now.st_mode & kModeBits) != (status.st_mode & kModeBits)) {
        ::fchmod(old, status.st_mode & kModeBits);
    }
}

// Devices and pipes are written into, since renaming over them would replace them; neither a
// pipe nobody reads nor one that stops taking bytes holds the program up.
void writeInto(const std::string &target, ByteSource &source)
{
    beforeChange();
    const Descriptor fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        cannotCreate();
    }
    writeSource(fd.get(), source, saveFaults().stallMillis);
}

void writeTarget(const std::string &target, ByteSource &source)
{
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            cannotCreate();
        }
        replaceByRename(target, -1, status, source);
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        cannotCreate();
    }
    if (!S_ISREG(status.st_mode)) {
        writeInto(target, source);
        return;
    }
    const Descriptor old(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!old.valid() || ::fstat(old.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        cannotCreate();
    }
    // The file's other names must see the new text, so it keeps its inode.
    if (status.st_nlink <= 1 && replaceByRename(target, old.get(), status, source)) {
        return;
    }
    source.rewind();
    overwriteInPlace(target, old.get(), status, source);
}

} // namespace

SaveFaults &saveFaults()
{
    static SaveFaults faults;
    return faults;
}

void saveFile(const std::string &path, ByteSource &source)
{
    writeTarget(linkTarget(path), source);
}

} // namespace ordelo::core
