#include "core/fd_write.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace ordelo::core {

namespace {

std::size_t g_writeCap = 0;
ChangeHook g_beforeChange = nullptr;

// Waits until fd takes bytes again; false with errno set when it did not within stallMillis.
bool waitForRoom(int fd, int stallMillis)
{
    pollfd watch{fd, POLLOUT, 0};
    for (;;) {
        const int ready = ::poll(&watch, 1, stallMillis);
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// One write(); with a cap set it takes at most that many bytes, as a nearly full disk or a pipe
// would, so the caller sees a short reply to the whole request.
ssize_t writeSome(int fd, const char *data, std::size_t size)
{
    return ::write(fd, data, g_writeCap > 0 ? std::min(size, g_writeCap) : size);
}

} // namespace

bool writeAll(int fd, const char *data, std::size_t size, int stallMillis)
{
    while (size > 0) {
        beforeChange();
        const ssize_t written = writeSome(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitForRoom(fd, stallMillis)) {
                return false;
            }
            continue;
        }
        if (written < 0) {
            return false;
        }
        if (written == 0) {
            // A write that takes nothing and reports no error would loop for ever.
            errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void setWriteCap(std::size_t bytes)
{
    g_writeCap = bytes;
}

void setBeforeChange(ChangeHook hook)
{
    g_beforeChange = hook;
}

void beforeChange()
{
    if (g_beforeChange != nullptr) {
        g_beforeChange();
    }
}

} // namespace ordelo::core
