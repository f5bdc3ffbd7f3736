#pragma once

#include <filesystem>

namespace tessaly {

// Marks a temporary file as being written until it is renamed into place or removed, so that a
// process stopped by a signal can remove it (removePendingWrites). Without a free slot the file
// is simply not marked.
class PendingWrite {
public:
    explicit PendingWrite(const std::filesystem::path& temporaryFile);
    ~PendingWrite();
    PendingWrite(const PendingWrite&) = delete;
    PendingWrite& operator=(const PendingWrite&) = delete;

private:
    int m_slot = -1;
};

// Removes every marked file. Async-signal-safe: meant for a handler of SIGTERM or SIGINT.
void removePendingWrites() noexcept;

// Makes SIGTERM, SIGINT and SIGHUP remove the marked files before the process ends as the signal
// would end it.
void removePendingWritesOnSignals();

}  // namespace tessaly
