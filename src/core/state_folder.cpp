/*
 * Finds or makes a per-user state folder, opening each level with openat relative to the one above
 * it, so that every check applies to the folder actually opened. ownStateFolder starts from
 * XDG_STATE_HOME when it is absolute and owned by the effective user, else from home plus
 * .local/state. It then walks ordelo and leaf through privateFolder. The returned path is only
 * text; the descriptor is the folder itself.
 */
#include "core/state_folder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ordelo::core {

namespace {

// Readable where it may be, since only a readable folder can be synced; else held by path alone.
Descriptor openFolderAt(int at, const char *name, int extraFlags)
{
    // A read-only open comes first so that the folder can be synced; O_PATH still gives a base for
    // openat when reading is refused.
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
    if (fd < 0 && errno == EACCES) {
        fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | extraFlags);
    }
    return Descriptor(fd);
}

// The user's home folder, from HOME or else the user database.
std::string homeFolder()
{
    const char *home = std::getenv("HOME");
    // A relative or empty HOME is skipped, so a path is never resolved against the current folder.
    if (home != nullptr && *home == '/') {
        return home;
    }
    const passwd *entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? std::string(entry->pw_dir) : "";
}

} // namespace

Descriptor privateFolder(int at, const char *name, bool mustBePrivate, bool create)
{
    // EEXIST is no failure: an existing folder still meets the owner and mode checks below.
    if (create && ::mkdirat(at, name, 0700) != 0 && errno != EEXIST) {
        return Descriptor();
    }
    Descriptor folder = openFolderAt(at, name, O_NOFOLLOW);
    struct stat status {};
    if (!folder.valid() || ::fstat(folder.get(), &status) != 0) {
        return Descriptor();
    }
    // fstat on the open descriptor sees the folder that was opened, not whatever the name holds
    // now. Mode 0750 leaves 050 under 077, so a private leaf with it is refused.
    if (status.st_uid != ::geteuid() || (mustBePrivate && (status.st_mode & 077) != 0)) {
        errno = EACCES;
        return Descriptor();
    }
    return folder;
}

std::optional<OwnFolder> ownStateFolder(const char *leaf, bool create)
{
    const char *stateHome = std::getenv("XDG_STATE_HOME");
    std::string state = stateHome != nullptr && *stateHome == '/' ? std::string(stateHome) : "";
    Descriptor at = state.empty() ? Descriptor() : openFolderAt(AT_FDCWD, state.c_str(), 0);
    struct stat status {};
    if (at.valid() && (::fstat(at.get(), &status) != 0 || status.st_uid != ::geteuid())) {
        at = Descriptor();
    }
    if (!at.valid()) {
        const std::string home = homeFolder();
        if (home.empty()) {
            errno = ENOENT;
            return std::nullopt;
        }
        const Descriptor homeFd = openFolderAt(AT_FDCWD, home.c_str(), 0);
        const Descriptor local =
            homeFd.valid() ? privateFolder(homeFd.get(), ".local", false, create) : Descriptor();
        at = local.valid() ? privateFolder(local.get(), "state", false, create) : Descriptor();
        state = home + "/.local/state";
    }
    const Descriptor ordelo =
        at.valid() ? privateFolder(at.get(), "ordelo", false, create) : Descriptor();
    Descriptor folder =
        ordelo.valid() ? privateFolder(ordelo.get(), leaf, true, create) : Descriptor();
    if (!folder.valid()) {
        return std::nullopt;
    }
    // XDG_STATE_HOME=/ gives /ordelo/LEAF, not //ordelo/LEAF.
    if (!state.ends_with('/')) {
        state += '/';
    }
    return OwnFolder{std::move(folder), state + "ordelo/" + leaf};
}

} // namespace ordelo::core
