#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

namespace ordelo::test {

// Holds a kernel setting (a file under /proc/sys, named as sysctl names it with slashes) at a
// value for as long as it lives, and puts the value it found back when it goes.  Test processes
// that change the same setting take turns through a lock held meanwhile, so none of them puts
// back a value another one set, nor changes it under another one's feet.
class SysctlGuard {
public:
    SysctlGuard(const std::string &name, const std::string &value) : m_file("/proc/sys/" + name)
    {
        std::string lockName = name;
        for (char &c : lockName) {
            c = c == '/' ? '.' : c;
        }
        m_lock = ::open(("/run/ordelo-test-" + lockName + ".lock").c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0) {
            return;
        }
        m_old = read();
        m_held = m_old && write(value) && read() == value;
    }
    SysctlGuard(const SysctlGuard &) = delete;
    SysctlGuard &operator=(const SysctlGuard &) = delete;
    SysctlGuard(SysctlGuard &&) = delete;
    SysctlGuard &operator=(SysctlGuard &&) = delete;
    ~SysctlGuard()
    {
        if (m_old) {
            write(*m_old);
        }
        if (m_lock >= 0) {
            ::close(m_lock); // and with it the lock
        }
    }

    // Whether the setting holds the value asked for.
    bool held() const { return m_held; }

private:
    std::optional<std::string> read() const
    {
        const int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[64];
        const ssize_t n = fd < 0 ? -1 : ::read(fd, buffer, sizeof buffer);
        if (fd >= 0) {
            ::close(fd);
        }
        if (n <= 0) {
            return std::nullopt;
        }
        std::string text(buffer, static_cast<std::size_t>(n));
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }

    bool write(const std::string &value) const
    {
        const int fd = ::open(m_file.c_str(), O_WRONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::write(fd, value.data(), value.size()) ==
                                       static_cast<ssize_t>(value.size());
        if (fd >= 0) {
            ::close(fd);
        }
        return ok;
    }

    std::string m_file;
    std::optional<std::string> m_old;
    int m_lock = -1;
    bool m_held = false;
};

// A mount of the test's own, taken away when it goes; detached, so that a file left open on it
// cannot keep it there.
class MountGuard {
public:
    MountGuard(const std::string &source, const std::string &target, const char *type,
               unsigned long flags, const std::string &data = {})
        : m_target(target)
    {
        m_mounted = ::mount(source.c_str(), target.c_str(), type, flags,
                            data.empty() ? nullptr : data.c_str()) == 0;
    }
    MountGuard(const MountGuard &) = delete;
    MountGuard &operator=(const MountGuard &) = delete;
    MountGuard(MountGuard &&) = delete;
    MountGuard &operator=(MountGuard &&) = delete;
    ~MountGuard()
    {
        if (m_mounted) {
            ::umount2(m_target.c_str(), MNT_DETACH);
        }
    }

    bool mounted() const { return m_mounted; }

    // Makes the mount read-only from now on, as "mount -o remount,ro" does; false when refused.
    bool makeReadOnly() const
    {
        return m_mounted &&
               ::mount(nullptr, m_target.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string m_target;
    bool m_mounted = false;
};

// Sets an environment variable (or, given nothing, removes it) for as long as it lives, and
// puts back what was there when it goes.
class EnvGuard {
public:
    EnvGuard(std::string name, const std::optional<std::string> &value) : m_name(std::move(name))
    {
        if (const char *old = std::getenv(m_name.c_str()); old != nullptr) {
            m_old = old;
        }
        set(value);
    }
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;
    EnvGuard(EnvGuard &&) = delete;
    EnvGuard &operator=(EnvGuard &&) = delete;
    ~EnvGuard() { set(m_old); }

private:
    void set(const std::optional<std::string> &value) const
    {
        if (value) {
            ::setenv(m_name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace ordelo::test
