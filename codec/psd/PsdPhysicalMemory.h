#pragma once

#include <cstdint>

namespace tessaly {

// The machine's physical memory in bytes: the most that decoding may ask for in total.
// The largest int64 value when the system does not say.
std::int64_t psdPhysicalMemoryBytes();

}  // namespace tessaly
