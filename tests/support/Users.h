#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace ordelo::test {

// A user and group to act as.
struct Ids {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The users the tests play beside root, by ids no account has on an ordinary machine: the one
// whose file is at stake, the one who sets traps for it, and one who only looks on.
inline constexpr Ids kRoot{0, 0};
inline constexpr Ids kVictim{61701, 61701};
inline constexpr Ids kAttacker{61702, 61702};
inline constexpr Ids kBystander{61703, 61703};

// Only root can become another user, give files away and mount.
inline bool isRoot()
{
    return ::geteuid() == 0;
}

// What the system said about the last call: empty for success, else its message, so a test can
// hand it back from another user's child and compare it with what it expects.
inline std::string systemSays(bool ok)
{
    return ok ? std::string() : std::string(std::strerror(errno));
}

// Runs work in a child process as ids, without supplementary groups, and returns what it said;
// nothing when the child could not be made, could not take the ids or did not end normally.
// The child ends with _exit, so nothing of the test's own (its exit handlers, its buffered
// output) runs twice.
inline std::optional<std::string> runAs(Ids ids, const std::function<std::string()> &work)
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(ids.gid) != 0 || ::setuid(ids.uid) != 0) {
            ::_exit(126);
        }
        std::string said;
        try {
            said = work();
        } catch (...) {
            ::_exit(125);
        }
        for (std::size_t at = 0; at < said.size();) {
            const ssize_t n = ::write(ends[1], said.data() + at, said.size() - at);
            if (n <= 0) {
                ::_exit(124);
            }
            at += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n = 0; child > 0 && (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno != EINTR) {
            break;
        }
        if (n > 0) {
            said.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(ends[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return said;
}

// A tree of folders for tests of several users, removed with everything in it when it goes.
// Its root is open to everyone for search (the temporary folder must be too, as /tmp is), so
// each user reaches the folders the test gives it and no others.
class Stage {
public:
    Stage()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ordelo-users-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr && ::chmod(pattern.c_str(), 0755) == 0) {
            m_path = pattern;
        }
    }
    Stage(const Stage &) = delete;
    Stage &operator=(const Stage &) = delete;
    Stage(Stage &&) = delete;
    Stage &operator=(Stage &&) = delete;
    ~Stage()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    bool valid() const { return !m_path.empty(); }
    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::string &name) const { return m_path / name; }

    // A new folder at name under the stage, given to owner with exactly mode; its path, or an
    // empty one when the system refused.
    std::filesystem::path folder(const std::string &name, Ids owner, mode_t mode) const
    {
        const std::filesystem::path made = m_path / name;
        const bool ok = ::mkdir(made.c_str(), 0700) == 0 &&
                        ::chown(made.c_str(), owner.uid, owner.gid) == 0 &&
                        ::chmod(made.c_str(), mode) == 0;
        return ok ? made : std::filesystem::path();
    }

    // A folder everyone may write into but where only an entry's owner (or the folder's) may
    // remove or rename it: sticky and open to all, owned by root, as /tmp is.
    std::filesystem::path sharedFolder(const std::string &name) const
    {
        return folder(name, kRoot, 01777);
    }

private:
    std::filesystem::path m_path;
};

} // namespace ordelo::test
