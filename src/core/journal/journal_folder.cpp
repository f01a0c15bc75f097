#include "core/journal/journal_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ordelo::core::journal {

namespace {

Descriptor openFolderAt(int at, const char *name)
{
    return Descriptor(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::string homeFolder()
{
    const char *home = std::getenv("HOME");
    if (home != nullptr && *home == '/') {
        return home;
    }
    const passwd *entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? std::string(entry->pw_dir) : "";
}

// The folder name in at, made 0700 when it is not there (and create allows); refused unless it
// is the user's own, and, when mustBePrivate, one nobody else may enter.
Descriptor privateFolder(int at, const char *name, bool mustBePrivate, bool create)
{
    if (create && ::mkdirat(at, name, 0700) != 0 && errno != EEXIST) {
        return Descriptor();
    }
    Descriptor folder = openFolderAt(at, name);
    struct stat status {};
    if (!folder.valid() || ::fstat(folder.get(), &status) != 0) {
        return Descriptor();
    }
    if (status.st_uid != ::geteuid() || (mustBePrivate && (status.st_mode & 077) != 0)) {
        errno = EACCES;
        return Descriptor();
    }
    return folder;
}

// The user's state folder: XDG_STATE_HOME when it is an absolute path to a folder of the user's
// (one kept across su or sudo is another user's), else ~/.local/state.
std::pair<Descriptor, std::string> stateFolder(bool create)
{
    const char *stateHome = std::getenv("XDG_STATE_HOME");
    if (stateHome != nullptr && *stateHome == '/') {
        Descriptor at(::open(stateHome, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat status {};
        if (at.valid() && ::fstat(at.get(), &status) == 0 && status.st_uid == ::geteuid()) {
            return {std::move(at), stateHome};
        }
    }
    const std::string home = homeFolder();
    if (home.empty()) {
        errno = ENOENT;
        return {Descriptor(), std::string()};
    }
    const Descriptor homeFd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Descriptor local =
        homeFd.valid() ? privateFolder(homeFd.get(), ".local", false, create) : Descriptor();
    Descriptor state =
        local.valid() ? privateFolder(local.get(), "state", false, create) : Descriptor();
    return {std::move(state), home + "/.local/state"};
}

} // namespace

std::optional<JournalFolder> openJournalFolder(bool create)
{
    auto [state, statePath] = stateFolder(create);
    const Descriptor ordelo =
        state.valid() ? privateFolder(state.get(), "ordelo", false, create) : Descriptor();
    Descriptor journal =
        ordelo.valid() ? privateFolder(ordelo.get(), "journal", true, create) : Descriptor();
    if (!journal.valid()) {
        return std::nullopt;
    }
    std::string path = statePath.ends_with('/') ? statePath : statePath + '/';
    return JournalFolder{std::move(journal), path + "ordelo/journal"};
}

std::string randomName()
{
    std::uint64_t number = 0;
    if (::getrandom(&number, sizeof number, 0) != sizeof number) {
        static std::mt19937_64 generator{std::random_device{}()};
        number = generator();
    }
    char name[24];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(number));
    return name;
}

} // namespace ordelo::core::journal
