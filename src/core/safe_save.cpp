#include "core/safe_save.h"

#include "core/descriptor.h"
#include "core/fd_write.h"
#include "core/state_folder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <optional>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ordelo::core {

namespace {

// Bytes gathered before each write.
constexpr std::size_t kBufferBytes = std::size_t(1) << 20;
constexpr mode_t kModeBits = 07777;
// Recovery names tried in one folder before the next folder is tried.
constexpr int kMaxRecoveryNames = 1000;
// Room for the prefix and suffixes within the longest file name.
constexpr std::size_t kMaxBaseName = 200;
// The extended attribute that holds a file's access list.
constexpr const char *kAccessAcl = "system.posix_acl_access";

[[noreturn]] void cannotCreate(int code)
{
    throw SaveFailure{SaveFailure::Stage::Create, code, {}};
}

[[noreturn]] void cannotWrite(int code, std::string recoveryPath = {})
{
    throw SaveFailure{SaveFailure::Stage::Write, code, std::move(recoveryPath)};
}

bool isDiskFull(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder held open, so that every name in it is reached from the same folder however its
// path changes meanwhile; path is for messages only.
struct Folder {
    Descriptor fd;
    std::string path;
};

// A name in a folder held open: where a file's entry is.
struct Place {
    Folder folder;
    std::string name;
};

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

std::string joined(const std::string &folder, const std::string &name)
{
    return folder.ends_with('/') ? folder + name : folder + '/' + name;
}

// Opens a folder to work in; readable where it may be, since only a readable folder can be
// synced, and found by the kernel's own lookup.
Descriptor openFolderAt(int at, const char *path, int extraFlags = 0)
{
    int fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
    if (fd < 0 && errno == EACCES) {
        fd = ::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC | extraFlags);
    }
    return Descriptor(fd);
}

// Opens a folder whose path came from the kernel, refusing any link met on the way: the path is
// exact, so a link in it means the folder was swapped since.
Descriptor openExactFolder(const std::string &path)
{
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const auto fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) {
        return Descriptor(static_cast<int>(fd));
    }
    return openFolderAt(AT_FDCWD, path.c_str(), O_NOFOLLOW);
}

// Opens the file behind a descriptor that only locates it (O_PATH) with flags, checked by the
// system as an open of the file itself would be.
Descriptor reopen(int located, const std::string &path, int flags)
{
    const std::string proc = "/proc/self/fd/" + std::to_string(located);
    int fd = ::open(proc.c_str(), flags | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) {
        return Descriptor(fd);
    }
    // Without /proc the path is looked up again, and must lead to the same file.
    Descriptor again(::open(path.c_str(), flags | O_CLOEXEC));
    struct stat first {};
    struct stat second {};
    if (again.valid() && (::fstat(located, &first) != 0 || ::fstat(again.get(), &second) != 0 ||
                          !sameFile(first, second))) {
        errno = EAGAIN;
        return Descriptor();
    }
    return again;
}

// The folder and name under which the file open as fd has the entry that is its own, so that
// a new file can be renamed over it; nothing when that entry cannot be found for sure.  The
// folder of path is tried first, then the one the kernel says the file is in.
std::optional<Place> placeOf(int fd, const std::string &path, Folder &given)
{
    struct stat file {};
    if (::fstat(fd, &file) != 0) {
        return std::nullopt;
    }
    const auto holds = [&](const Folder &folder, const std::string &name) {
        struct stat entry {};
        return folder.fd.valid() &&
               ::fstatat(folder.fd.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
               !S_ISLNK(entry.st_mode) && sameFile(entry, file);
    };
    if (holds(given, nameOf(path))) {
        return Place{std::move(given), nameOf(path)};
    }
    std::string real(PATH_MAX, '\0');
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), real.data(), real.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= real.size() || real[0] != '/') {
        return std::nullopt;
    }
    real.resize(static_cast<std::size_t>(n));
    Folder folder{openExactFolder(folderOf(real)), folderOf(real)};
    if (!holds(folder, nameOf(real))) {
        return std::nullopt;
    }
    return Place{std::move(folder), nameOf(real)};
}

// A setting of the system's under /proc/sys/fs; 0, as on a system without it, when unreadable.
int fsSetting(const char *name)
{
    const std::string path = std::string("/proc/sys/fs/") + name;
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char digit = '0';
    if (!fd.valid() || ::read(fd.get(), &digit, 1) != 1 || digit < '0' || digit > '9') {
        return 0;
    }
    return digit - '0';
}

// Whether the system would refuse a shell's redirection into the file at place: in a sticky
// folder others may write, a file or FIFO that neither the saver nor the folder's owner owns
// (fs.protected_regular, fs.protected_fifos).  The save opens what is there without O_CREAT,
// which the system does not check, so it applies the rule itself.
bool stickyFolderRefuses(const Place &place, const struct stat &file)
{
    struct stat folder {};
    if (::fstat(place.folder.fd.get(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0 ||
        file.st_uid == folder.st_uid || file.st_uid == ::geteuid()) {
        return false;
    }
    const int level = S_ISREG(file.st_mode)    ? fsSetting("protected_regular")
                      : S_ISFIFO(file.st_mode) ? fsSetting("protected_fifos")
                                               : 0;
    return level > 0 &&
           ((folder.st_mode & S_IWOTH) != 0 || (level >= 2 && (folder.st_mode & S_IWGRP) != 0));
}

// Whether a recovery copy may go into folder: nobody but the saver (and root) may remove or
// replace what is there, or a copy could be swapped for a fake one.
bool keepsCopiesSafe(const Folder &folder)
{
    struct stat status {};
    if (::fstat(folder.fd.get(), &status) != 0) {
        return false;
    }
    const bool owned = status.st_uid == ::geteuid() || status.st_uid == 0;
    return owned && ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (status.st_mode & S_ISVTX));
}

// Removes a file under construction unless it was given its real name.
class TempName {
public:
    TempName() = default;
    TempName(const TempName &) = delete;
    TempName &operator=(const TempName &) = delete;
    TempName(TempName &&) = delete;
    TempName &operator=(TempName &&) = delete;
    ~TempName()
    {
        if (!m_name.empty()) {
            ::unlinkat(m_folder, m_name.c_str(), 0);
        }
    }
    const std::string &name() const { return m_name; }
    void reset(int folder, std::string name)
    {
        m_folder = folder;
        m_name = std::move(name);
    }
    void keep() { m_name.clear(); }

private:
    int m_folder = -1;
    std::string m_name;
};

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
bool syncFolder(int folder)
{
    beforeChange();
    return ::fsync(folder) == 0 || errno == EINVAL;
}

// Puts the new file in the old one's place, or under a new name without replacing anything
// that appeared there meanwhile; the test fault stands in for a refused rename.
bool renameOver(int folder, const std::string &from, const std::string &to, bool newName)
{
    beforeChange();
    if (saveFaults().renameError != 0) {
        errno = saveFaults().renameError;
        return false;
    }
    if (!newName) {
        return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0;
    }
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // A file system without the no-replace rename still refuses to link over a name.
    if (errno == EINVAL && ::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
        ::unlinkat(folder, from.c_str(), 0);
        return true;
    }
    return false;
}

// Names nobody can guess from one seen before, so none can be taken ahead of a save.
std::uint32_t randomNumber()
{
    std::vector<std::uint32_t> &planned = saveFaults().nameNumbers;
    if (!planned.empty()) {
        const std::uint32_t number = planned.front();
        planned.erase(planned.begin());
        return number;
    }
    std::uint32_t tag = 0;
    if (::getrandom(&tag, sizeof tag, 0) == sizeof tag) {
        return tag;
    }
    static std::mt19937 generator{std::random_device{}()};
    return static_cast<std::uint32_t>(generator());
}

// Eight hexadecimal digits of a random number, for the names of the save's own files.
std::string randomTag()
{
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", randomNumber());
    return tag;
}

// A new, empty file in folder under a hidden name of its own, which the guard removes.
Descriptor createHidden(int folder, const std::string &base, mode_t mode, TempName &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tag = randomTag();
        std::string hidden = ".";
        hidden.append(base.substr(0, kMaxBaseName)).append(".").append(tag).append("~");
        beforeChange();
        const int fd = ::openat(folder, hidden.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            name.reset(folder, std::move(hidden));
        }
        if (fd >= 0 || errno != EEXIST) {
            return Descriptor(fd);
        }
    }
    return Descriptor();
}

// The names of fd's extended attributes; nothing when it has none or cannot have any.
std::optional<std::vector<std::string>> attributeNames(int fd)
{
    std::vector<std::string> names;
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0) {
        return size == 0 || errno == ENOTSUP ? std::optional(names) : std::nullopt;
    }
    std::string list(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(fd, list.data(), list.size());
    if (size < 0) {
        return std::nullopt;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        names.emplace_back(list.c_str() + at);
        at += names.back().size() + 1;
    }
    return names;
}

// Gives the new file exactly the old one's extended attributes, access list among them: what a
// default access list of the folder or the system gave it is taken away again.  False when one
// cannot be given, or an access list the old file lacks cannot be taken away.
bool copyAttributes(int from, int to)
{
    const std::optional<std::vector<std::string>> old = attributeNames(from);
    const std::optional<std::vector<std::string>> given = attributeNames(to);
    if (!old || !given) {
        return false;
    }
    for (const std::string &name : *given) {
        if (std::find(old->begin(), old->end(), name) != old->end()) {
            continue;
        }
        beforeChange();
        // Labels the system insists on may stay; an access list must not.
        if (::fremovexattr(to, name.c_str()) != 0 && name == kAccessAcl) {
            return false;
        }
    }
    for (const std::string &name : *old) {
        const ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
        std::string value(static_cast<std::size_t>(std::max<ssize_t>(length, 0)), '\0');
        const ssize_t got =
            length < 0 ? -1 : ::fgetxattr(from, name.c_str(), value.data(), value.size());
        beforeChange();
        if (got < 0 || ::fsetxattr(to, name.c_str(), value.data(), std::size_t(got), 0) != 0) {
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

// A rename the mount refuses (a file mounted over another, a name on another disk): the file is
// then written in place instead.
bool renameRefusedByMount(int code)
{
    return code == EBUSY || code == EXDEV;
}

// Writes a complete new file beside the entry at place and renames it over that entry.  old is
// the open old file (with its status), or -1 for a new name.  False when the new file cannot be
// what the old one is, the disk has no room for both, or the mount refuses the rename: then the
// old file must be written in place.
bool replaceByRename(const Place &place, int old, const struct stat &status, ByteSource &source)
{
    const int folder = place.folder.fd.get();
    TempName name;
    const Descriptor temp = createHidden(folder, place.name, old >= 0 ? 0600 : 0666, name);
    if (!temp.valid()) {
        if (old >= 0) {
            return false;
        }
        cannotCreate(errno);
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
    if (!renameOver(folder, name.name(), place.name, old < 0)) {
        if (old >= 0 && renameRefusedByMount(errno)) {
            return false;
        }
        // Something took the new name while the text was written: it is not replaced.
        if (old < 0 && errno == EEXIST) {
            cannotCreate(EEXIST);
        }
        cannotWrite(errno);
    }
    name.keep();
    syncFolder(folder);
    return true;
}

// Gives a complete copy its recovery name, never replacing an earlier copy; false with errno set
// when no name could be given.
bool nameRecovery(int folder, const std::string &from, const std::string &base, std::string &named)
{
    for (int n = 1; n <= kMaxRecoveryNames; ++n) {
        named = base.substr(0, kMaxBaseName);
        named.append(kRecoverySuffix);
        if (n > 1) {
            named.append("-").append(std::to_string(n));
        }
        beforeChange();
        if (::renameat2(folder, from.c_str(), folder, named.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        // A file system without the no-replace rename still refuses to link over a name.
        if (errno == EINVAL && ::linkat(folder, from.c_str(), folder, named.c_str(), 0) == 0) {
            ::unlinkat(folder, from.c_str(), 0);
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// The user's state folder for recovery copies, made when first needed.
std::optional<Folder> stateFolder()
{
    std::optional<OwnFolder> own = ownStateFolder("recovery", true);
    if (!own) {
        return std::nullopt;
    }
    return Folder{std::move(own->fd), std::move(own->path)};
}

// A folder of the user's own in the temporary folder, which is often another disk.
std::optional<Folder> ownTempFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    const std::string temp = tmp != nullptr && *tmp == '/' ? std::string(tmp) : "/tmp";
    const Descriptor tempFd = openFolderAt(AT_FDCWD, temp.c_str());
    if (!tempFd.valid()) {
        return std::nullopt;
    }
    std::string mine = "ordelo-recovery-" + std::to_string(::geteuid());
    Descriptor own = privateFolder(tempFd.get(), mine.c_str(), true);
    // Another user may have taken the name first; a new folder of a name nobody can guess
    // serves instead.
    for (int attempt = 0; !own.valid() && attempt < 10; ++attempt) {
        mine = "ordelo-recovery-" + std::to_string(::geteuid()) + "-" + randomTag();
        if (::mkdirat(tempFd.get(), mine.c_str(), 0700) == 0) {
            own = privateFolder(tempFd.get(), mine.c_str(), true);
        }
    }
    if (!own.valid()) {
        return std::nullopt;
    }
    return Folder{std::move(own), joined(temp, mine)};
}

// The old bytes of a file written in place, complete and synced under a recovery name before the
// file's first byte changes, so that a kill at any later instant leaves them to be found.
class RecoveryCopy {
public:
    // Beside the file, where its user looks, unless awayOnly because the copy beside took the
    // room the new text needs; else in a folder of the user's own.  beside is null when the
    // file's entry could not be found for sure.
    RecoveryCopy(const Folder *beside, const std::string &base, int old, off_t size,
                 bool awayOnly = false)
    {
        int code = 0;
        if (beside != nullptr && !awayOnly && keepsCopiesSafe(*beside)) {
            if (make(*beside, base, old, size)) {
                m_beside = true;
                return;
            }
            code = errno;
        }
        // Folders of the user's own, each made only when the one before would not take it.
        for (const auto own : {stateFolder, ownTempFolder}) {
            const std::optional<Folder> folder = own();
            if (folder && make(*folder, base, old, size)) {
                return;
            }
            code = folder ? errno : code;
        }
        // Nothing was changed yet.
        cannotCreate(code != 0 ? code : EACCES);
    }
    RecoveryCopy(const RecoveryCopy &) = delete;
    RecoveryCopy &operator=(const RecoveryCopy &) = delete;
    RecoveryCopy(RecoveryCopy &&) = delete;
    RecoveryCopy &operator=(RecoveryCopy &&) = delete;
    ~RecoveryCopy() = default;

    int fd() const { return m_fd.get(); }
    bool beside() const { return m_beside; }
    const std::string &path() const { return m_path; }

    // Removes the copy once the file holds what it should again.
    void discard()
    {
        // Only the copy itself goes, whatever took its name meanwhile.
        struct stat copy {};
        struct stat named {};
        const bool same =
            ::fstat(m_fd.get(), &copy) == 0 &&
            ::fstatat(m_folder.get(), m_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(copy, named);
        // Closed first: an open file keeps its room on the disk after its name is gone.
        m_fd = Descriptor();
        beforeChange();
        if (same && ::unlinkat(m_folder.get(), m_name.c_str(), 0) == 0) {
            syncFolder(m_folder.get());
        }
    }

private:
    bool make(const Folder &folder, const std::string &base, int old, off_t size)
    {
        TempName hidden;
        Descriptor fd = createHidden(folder.fd.get(), base, 0600, hidden);
        if (!fd.valid()) {
            return false;
        }
        try {
            copyBytes(old, fd.get(), size);
        } catch (const SaveFailure &failure) {
            errno = failure.code;
            return false;
        }
        std::string named;
        if (!syncFile(fd.get()) || !nameRecovery(folder.fd.get(), hidden.name(), base, named)) {
            return false;
        }
        hidden.keep();
        if (!syncFolder(folder.fd.get())) {
            const int code = errno;
            ::unlinkat(folder.fd.get(), named.c_str(), 0);
            errno = code;
            return false;
        }
        m_fd = std::move(fd);
        m_folder = Descriptor(::fcntl(folder.fd.get(), F_DUPFD_CLOEXEC, 0));
        m_name = named;
        m_path = joined(folder.path, named);
        return true;
    }

    Descriptor m_fd;
    Descriptor m_folder;
    std::string m_name;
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
// synced.  On a failure the old bytes are put back from the copy (which stays, and is named in
// the failure, where they could not be); returns the disk-full error instead of throwing it when
// mayRetry and the copy is kept.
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
            cannotWrite(failure.code, copy.path());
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
void overwriteInPlace(const Folder *beside, const std::string &base, int old,
                      const struct stat &status, ByteSource &source)
{
    RecoveryCopy copy(beside, base, old, status.st_size);
    const int full = writeOver(old, status.st_size, source, copy, copy.beside());
    if (full != 0) {
        // The copy beside the file took the room its new text needs: the copy moves to a folder
        // of the user's own, the old one going only once the new one is complete.
        std::optional<RecoveryCopy> away;
        try {
            away.emplace(beside, base, old, status.st_size, true);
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
void writeInto(int located, const std::string &path, ByteSource &source)
{
    beforeChange();
    const Descriptor fd = reopen(located, path, O_WRONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd.valid()) {
        cannotCreate(errno);
    }
    writeSource(fd.get(), source, saveFaults().stallMillis);
}

// A regular file that is there: replaced by a new file where it has one name and the new file
// can be all it is, else overwritten in place.
void writeRegular(int located, const std::string &path, const std::optional<Place> &place,
                  ByteSource &source)
{
    const Descriptor old = reopen(located, path, O_RDWR | O_NONBLOCK | O_NOCTTY);
    struct stat status {};
    struct stat first {};
    if (!old.valid() || ::fstat(old.get(), &status) != 0 || ::fstat(located, &first) != 0) {
        cannotCreate(errno);
    }
    if (!S_ISREG(status.st_mode) || !sameFile(status, first)) {
        cannotCreate(0);
    }
    // The file's other names must see the new text, so it keeps its inode.
    if (place && status.st_nlink <= 1 && replaceByRename(*place, old.get(), status, source)) {
        return;
    }
    source.rewind();
    overwriteInPlace(place ? &place->folder : nullptr, place ? place->name : nameOf(path),
                     old.get(), status, source);
}

// Whether the entry at name in folder is there (a link whose target is missing counts).
bool entryThere(int folder, const std::string &name)
{
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Saves into what the kernel's lookup of path found, open as located.
void writeFound(int located, const std::string &path, Folder &folder, ByteSource &source)
{
    struct stat status {};
    if (::fstat(located, &status) != 0) {
        cannotCreate(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        cannotCreate(EISDIR);
    }
    const std::optional<Place> place = placeOf(located, path, folder);
    if (place && stickyFolderRefuses(*place, status)) {
        cannotCreate(EACCES);
    }
    if (!S_ISREG(status.st_mode)) {
        writeInto(located, path, source);
        return;
    }
    writeRegular(located, path, place, source);
}

// A link to a file not there yet: the kernel makes the file, with its rules, as a shell's
// redirection would, and the save goes into it; a save that fails takes the empty file away.
void writeThroughDanglingLink(const std::string &path, Folder &folder, ByteSource &source)
{
    beforeChange();
    const Descriptor made(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
    const Descriptor located(made.valid() ? ::open(path.c_str(), O_PATH | O_CLOEXEC) : -1);
    if (!located.valid()) {
        cannotCreate(errno);
    }
    try {
        writeFound(located.get(), path, folder, source);
    } catch (...) {
        Folder again{openFolderAt(AT_FDCWD, joined(folderOf(path), ".").c_str()), folderOf(path)};
        const std::optional<Place> place = placeOf(made.get(), path, again);
        struct stat status {};
        if (place && ::fstat(made.get(), &status) == 0 && status.st_size == 0) {
            ::unlinkat(place->folder.fd.get(), place->name.c_str(), 0);
        }
        throw;
    }
}

void writeTarget(const std::string &path, ByteSource &source)
{
    if (path.empty() || path.ends_with('/')) {
        // Only a folder can be named so; the system says what else is there.
        const Descriptor found(path.empty() ? -1 : ::open(path.c_str(), O_PATH | O_CLOEXEC));
        cannotCreate(path.empty() ? ENOENT : found.valid() ? EISDIR : errno);
    }
    // The folder as a step of the lookup, not its end, so a link to it is followed as the
    // system follows a link on the way to any file.
    Folder folder{openFolderAt(AT_FDCWD, joined(folderOf(path), ".").c_str()), folderOf(path)};
    if (!folder.fd.valid()) {
        cannotCreate(errno);
    }
    // The kernel follows links itself, with the rules it applies to every program.
    const Descriptor located(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (located.valid()) {
        writeFound(located.get(), path, folder, source);
        return;
    }
    const int code = errno;
    if (code == ENOENT && entryThere(folder.fd.get(), nameOf(path))) {
        writeThroughDanglingLink(path, folder, source);
        return;
    }
    if (code != ENOENT) {
        cannotCreate(code);
    }
    replaceByRename(Place{std::move(folder), nameOf(path)}, -1, {}, source);
}

} // namespace

SaveFaults &saveFaults()
{
    static SaveFaults faults;
    return faults;
}

bool nameIsFree(const std::string &path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

void saveFile(const std::string &path, ByteSource &source)
{
    writeTarget(path, source);
}

} // namespace ordelo::core
