/*
 * Maps a file read-only into a PsBytes, using a Windows file mapping or POSIX mmap, and ties the
 * unmapping to a shared_ptr deleter so the mapping lasts as long as any view of it. The open file
 * handle or descriptor is closed when mapPsFile returns, and the view stays valid after that. On
 * POSIX, each live mapping's address range is recorded in a mutex-guarded registry;
 * releasePsFilePages consults it so it only advises the system about pages of those mappings.
 * Empty files give empty bytes without any mapping.
 */
#include "primitives/PsMappedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessaly {

namespace {

#ifndef _WIN32
// The mapped files alive, so that only their pages are ever released.
struct MappedRange {
    std::uintptr_t begin;
    std::uintptr_t end;
};
// Guards g_mapped, because mappings can be created, released and queried from different threads.
std::mutex g_mappedMutex;
std::vector<MappedRange> g_mapped;

void registerMapping(const void* view, std::size_t length) {
    const auto begin = reinterpret_cast<std::uintptr_t>(view);
    const std::lock_guard lock(g_mappedMutex);
    g_mapped.push_back({begin, begin + length});
}

void unregisterMapping(const void* view) {
    const auto begin = reinterpret_cast<std::uintptr_t>(view);
    const std::lock_guard lock(g_mappedMutex);
    // A live mapping's start address belongs to no other mapping, so matching on the start address
    // alone removes exactly that entry.
    std::erase_if(g_mapped, [begin](const MappedRange& range) { return range.begin == begin; });
}
#endif

[[noreturn]] void failWithSystemError() {
#ifdef _WIN32
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
#else
    throw std::system_error(errno, std::generic_category());
#endif
}

// Where size_t is 32 bits, a 5 GiB file throws file_too_large instead of mapping a truncated
// length.
std::size_t checkedSize(std::uint64_t size) {
    if (size > std::numeric_limits<std::size_t>::max())
        throw std::system_error(std::make_error_code(std::errc::file_too_large));
    return static_cast<std::size_t>(size);
}

#ifdef _WIN32

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

PsBytes mapOpenFile(HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) failWithSystemError();
    const std::size_t length = checkedSize(static_cast<std::uint64_t>(size.QuadPart));
    // Mapping a zero-length file fails on both platforms, so an empty file returns empty bytes and
    // creates no mapping.
    if (length == 0) return {};
    // The mapping handle closes at the end of this function; the view returned by MapViewOfFile
    // keeps the mapping alive until UnmapViewOfFile runs.
    const Handle mapping(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) failWithSystemError();
    const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (!view) failWithSystemError();
    std::shared_ptr<const std::uint8_t> owner(static_cast<const std::uint8_t*>(view),
                                              [](const std::uint8_t* p) { UnmapViewOfFile(p); });
    return PsBytes::adopt(std::move(owner), length);
}

#else

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

PsBytes mapOpenFile(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) failWithSystemError();
    // Opening a directory read-only can succeed on POSIX systems, so fstat is what reveals it.
    if (S_ISDIR(status.st_mode)) throw std::system_error(std::make_error_code(std::errc::is_a_directory));
    const std::size_t length = checkedSize(static_cast<std::uint64_t>(status.st_size));
    if (length == 0) return {};
#ifdef MAP_POPULATE
    // Every byte is read once: page tables filled in one call instead of a fault per few pages.
    constexpr int kFlags = MAP_PRIVATE | MAP_POPULATE;
#else
    constexpr int kFlags = MAP_PRIVATE;
#endif
    void* view = ::mmap(nullptr, length, PROT_READ, kFlags, fd, 0);
    if (view == MAP_FAILED) failWithSystemError();
    // The range is registered before ownership is handed over, so releasePsFilePages can recognise
    // these bytes from the first use.
    registerMapping(view, length);
    std::shared_ptr<const std::uint8_t> owner(static_cast<const std::uint8_t*>(view),
                                              [length](const std::uint8_t* p) {
                                                  // Unregistering before munmap means the address
                                                  // range is never listed while it is unmapped, and so
                                                  // never while it might be reused by a new mapping.
                                                  unregisterMapping(p);
                                                  ::munmap(const_cast<std::uint8_t*>(p), length);
                                              });
    return PsBytes::adopt(std::move(owner), length);
}

#endif

}  // namespace

PsBytes mapPsFile(const std::filesystem::path& path) {
#ifdef _WIN32
    HANDLE raw = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Windows refuses to open a folder as a file with "access denied"; name what it is instead.
        std::error_code ignored;
        // The error_code overload keeps is_directory from throwing; if it cannot tell, the
        // original system error is reported instead.
        if (error == ERROR_ACCESS_DENIED && std::filesystem::is_directory(path, ignored))
            throw std::system_error(std::make_error_code(std::errc::is_a_directory));
        throw std::system_error(static_cast<int>(error), std::system_category());
    }
    const Handle file(raw);
    return mapOpenFile(file.get());
#else
    // O_CLOEXEC keeps the descriptor out of child processes; the descriptor is closed on return
    // while the mapping it created remains.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) failWithSystemError();
    return mapOpenFile(file.fd);
#endif
}

void releasePsFilePages(const PsBytes& bytes) {
#ifndef _WIN32
    if (bytes.empty()) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    const auto end = begin + bytes.size();
    {
        const std::lock_guard lock(g_mappedMutex);
        // The bytes must lie wholly within one registered range; a span that only partly overlaps
        // a mapping is left alone.
        const bool mapped = std::any_of(g_mapped.begin(), g_mapped.end(), [&](const MappedRange& range) {
            return range.begin <= begin && end <= range.end;
        });
        // The lock is released before madvise, so other threads are held up only for the lookup.
        if (!mapped) return;
    }
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Only whole pages inside the span are dropped. For example, with 4096-byte pages, begin 5000
    // and end 13000 give first 8192 and last 12288, so one page is released and the partly covered
    // pages at either end are kept.
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = end / page * page;
    // Read-only pages of a private file mapping, kept mapped by `bytes`: dropping them loses
    // nothing.
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)bytes;
#endif
}

}  // namespace tessaly
