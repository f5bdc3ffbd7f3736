#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "primitives/PsBytes.h"

namespace tessaly::cli {

// The whole file; throws std::runtime_error "cannot read PATH: reason" when it cannot be read.
PsBytes readWholeFile(const std::filesystem::path& path);

// Writes to a new temporary file beside `path` and renames it into place, so `path` holds
// either its old content or all of `bytes`, never a part. Throws std::runtime_error
// "cannot write PATH: reason"; the temporary file is removed on every failure.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace tessaly::cli
