/*
 * Reads the process's CPU times from getrusage and its resident sizes from /proc/self/status. Off
 * Linux the file cannot be opened, so every reading is zero.
 */
#include "support/ProcessUsage.h"

#include <fstream>
#include <string>

#ifdef __linux__
#include <sys/resource.h>
#endif

namespace tessaly::bench {

namespace {

// A "Vm…:  1234 kB" line of /proc/self/status.
std::int64_t statusKilobytes(const std::string& key) {
    // Scans word by word and scales the kilobyte count that follows the key to bytes; a missing
    // file or key gives 0.
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            std::int64_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

}  // namespace

ProcessUsage processUsage() {
#ifdef __linux__
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
#else
    return {};
#endif
}

void resetPeakResident() {
    // Writing 5 to clear_refs resets the kernel's high-water mark of the resident set.
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::int64_t peakResidentBytes() {
    return statusKilobytes("VmHWM:");
}

std::int64_t currentResidentBytes() {
    return statusKilobytes("VmRSS:");
}

}  // namespace tessaly::bench
