#pragma once

#include <cstdint>

namespace tessaly::bench {

// This process's own accounting, for benchmarks that report more than time (Linux; zeros elsewhere).
struct ProcessUsage {
    double userSeconds = 0;
    double systemSeconds = 0;
};

ProcessUsage processUsage();

// Starts a new peak: the resident size from now on is what peakResidentBytes() reports.
void resetPeakResident();
// The largest resident size since the last reset (or since the start).
std::int64_t peakResidentBytes();
std::int64_t currentResidentBytes();

}  // namespace tessaly::bench
