#include "editor/services/PendingWrites.h"

#include <array>
#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <stdio.h>
#include <cwchar>
#else
#include <unistd.h>
#endif

namespace tessaly {

namespace {

using PathChar = std::filesystem::path::value_type;

// Fixed storage, since a signal handler may neither allocate nor lock. A slot is free (0),
// being filled or emptied (1), or holds a path (2).
struct Slot {
    std::atomic<int> state{0};
    std::array<PathChar, 4096> path{};
};

// One write per thread at a time; a few threads write at once at most.
std::array<Slot, 16> g_slots;

void removeFile(const PathChar* path) noexcept {
#ifdef _WIN32
    _wremove(path);
#else
    ::unlink(path);
#endif
}

extern "C" void removeAndReraise(int signal) {
    removePendingWrites();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

PendingWrite::PendingWrite(const std::filesystem::path& temporaryFile) {
    const auto& native = temporaryFile.native();
    if (native.size() >= Slot{}.path.size()) return;
    for (std::size_t i = 0; i < g_slots.size(); ++i) {
        int expected = 0;
        if (!g_slots[i].state.compare_exchange_strong(expected, 1)) continue;
        std::copy(native.begin(), native.end(), g_slots[i].path.begin());
        g_slots[i].path[native.size()] = 0;
        g_slots[i].state.store(2);
        m_slot = static_cast<int>(i);
        return;
    }
}

PendingWrite::~PendingWrite() {
    if (m_slot >= 0) g_slots[static_cast<std::size_t>(m_slot)].state.store(0);
}

void removePendingWrites() noexcept {
    for (Slot& slot : g_slots) {
        int expected = 2;
        if (slot.state.compare_exchange_strong(expected, 1)) removeFile(slot.path.data());
    }
}

void removePendingWritesOnSignals() {
    std::signal(SIGTERM, removeAndReraise);
    std::signal(SIGINT, removeAndReraise);
#ifdef SIGHUP
    std::signal(SIGHUP, removeAndReraise);
#endif
}

}  // namespace tessaly
