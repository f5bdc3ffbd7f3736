/*
 * Reports total physical memory: GlobalMemoryStatusEx on Windows, otherwise page count times page
 * size from sysconf. The result is clamped to the int64 maximum, which also stands for an unknown
 * answer.
 */
#include "psd/PsdPhysicalMemory.h"

#include <limits>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tessaly {

std::int64_t psdPhysicalMemoryBytes() {
    constexpr std::int64_t unknown = std::numeric_limits<std::int64_t>::max();
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return unknown;
    return status.ullTotalPhys > static_cast<std::uint64_t>(unknown)
               ? unknown
               : static_cast<std::int64_t>(status.ullTotalPhys);
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return unknown;
    // Checked before multiplying, so the product cannot overflow int64.
    if (pages > unknown / pageSize) return unknown;
    return static_cast<std::int64_t>(pages) * pageSize;
#endif
}

}  // namespace tessaly
