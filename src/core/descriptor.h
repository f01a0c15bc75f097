/*
 * Owns one file descriptor, where a negative value means none: moving hands it over, copying is
 * forbidden, and destruction closes any valid descriptor.
 */
#pragma once

#include <unistd.h>
#include <utility>

namespace ordelo::core {

// A file descriptor that closes with its owner.
class Descriptor final {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        // Swapping hands the old descriptor to other, which closes it when destroyed.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace ordelo::core
