#include "core/text/memory_rule.h"

#include <fstream>
#include <string>
#include <unistd.h>

namespace ordelo::core {

namespace {

// MemAvailable of /proc/meminfo in bytes; 0 when the system does not give it.
std::uint64_t memAvailable()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string field;
    std::uint64_t kib = 0;
    while (meminfo >> field >> kib) {
        if (field == "MemAvailable:") {
            return kib << 10;
        }
        meminfo.ignore(64, '\n');
    }
    return 0;
}

} // namespace

std::optional<std::uint64_t> &availableMemoryOverride()
{
    static std::optional<std::uint64_t> figure;
    return figure;
}

std::uint64_t availableMemory()
{
    if (const std::optional<std::uint64_t> &figure = availableMemoryOverride()) {
        return *figure;
    }
    if (const std::uint64_t available = memAvailable(); available != 0) {
        return available;
    }
    // Without /proc, free pages are the nearest figure.
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : 0;
}

bool memoryHolds(std::uint64_t bytes)
{
    // Below this the margin covers it; most edits ask for a few bytes and must not read /proc.
    constexpr std::uint64_t kAlwaysHeld = std::uint64_t{1} << 20;
    if (bytes < kAlwaysHeld) {
        return true;
    }
    const std::uint64_t available = availableMemory();
    return available > kMemoryReserve && bytes <= available - kMemoryReserve;
}
} // namespace ordelo::core
