#pragma once

namespace tessaly {

// While one exists on a thread, the buffers that thread allocates are short-lived scratch: they
// come from the ordinary heap, which reuses freed memory, instead of fresh pages mapped for a
// result that stays. For decoding that only checks data and drops it.
class PsScratchScope {
public:
    PsScratchScope();
    ~PsScratchScope();
    PsScratchScope(const PsScratchScope&) = delete;
    PsScratchScope& operator=(const PsScratchScope&) = delete;
};

}  // namespace tessaly
