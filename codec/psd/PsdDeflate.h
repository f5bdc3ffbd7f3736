#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The zlib-format library behind the codec, chosen when the build is configured: libdeflate where it
// is packaged (faster in both directions), zlib where it is not (the MinGW cross build). Exactly one
// of PsdDeflateLibdeflate.cpp and PsdDeflateZlib.cpp is compiled. Each call owns its state or a
// per-thread one, so both are safe from any thread.

namespace tessaly {

enum class PsdInflateStatus { complete, outputTooSmall, corrupt };

struct PsdInflateResult {
    PsdInflateStatus status = PsdInflateStatus::corrupt;
    std::size_t produced = 0;
};

// Inflates a whole zlib stream into `output`; bytes after the stream's end are ignored. A stream
// that would produce more than output.size() bytes is `outputTooSmall`, never written past the end.
// Throws std::bad_alloc when the library cannot allocate its state.
PsdInflateResult psdInflate(std::span<const std::uint8_t> data, std::span<std::uint8_t> output);

// An output size that deflating `size` bytes never exceeds.
std::size_t psdDeflateBound(std::size_t size);

// Deflates `data` at level 6 into `output` (sized by psdDeflateBound) and returns the stream's size,
// or 0 when it did not fit.
std::size_t psdDeflate(std::span<const std::uint8_t> data, std::span<std::uint8_t> output);

}  // namespace tessaly
