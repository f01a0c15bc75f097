#pragma once

// A program run as a child process, with what it used as wait4 reports it.

#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ordelo::bench {

struct ChildUsage {
    double cpuSeconds = 0; // user + system
    double peakMiB = 0;
    bool ok = false; // started and ended with status 0
};

inline double seconds(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs args (the program looked up in PATH) with its standard output into output and its
// standard input from inputFd when one is given (closed here).  fork, not posix_spawn: a child
// that shares this process's memory until exec inherits its peak memory, and the text
// generator's peak would hide the child's own.
inline ChildUsage runChild(const std::vector<std::string> &args, int inputFd = -1,
                           const std::string &output = "/dev/null")
{
    std::vector<char *> argv;
    for (const std::string &arg : args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0) {
            _exit(126);
        }
        dup2(out, 1);
        if (inputFd >= 0) {
            dup2(inputFd, 0);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (inputFd >= 0) {
        close(inputFd);
    }
    ChildUsage usage;
    int status = 0;
    rusage resources{};
    if (pid > 0 && wait4(pid, &status, 0, &resources) == pid) {
        usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        usage.cpuSeconds = seconds(resources.ru_utime) + seconds(resources.ru_stime);
        usage.peakMiB = static_cast<double>(resources.ru_maxrss) / 1024.0;
    }
    return usage;
}

} // namespace ordelo::bench
