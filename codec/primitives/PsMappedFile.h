#pragma once

#include <filesystem>

#include "primitives/PsBytes.h"

namespace tessaly {

// The file's bytes, mapped read-only instead of copied into fresh memory; the mapping lives as
// long as any view of it. Reading pages that another program has cut off the file while it is
// mapped ends the process, so long-lived holders should copy what they keep.
// Throws std::system_error with the system's reason when the file cannot be opened or mapped.
PsBytes mapPsFile(const std::filesystem::path& path);

// Lets the system drop the resident pages that lie wholly inside `bytes` when they belong to a
// file mapped by mapPsFile: they are read from the file again when touched. For bytes that
// have been used up (stored channels made into pictures), so the file's pages and what was
// made of them do not both stay in memory. Does nothing for any other memory.
void releasePsFilePages(const PsBytes& bytes);

}  // namespace tessaly
