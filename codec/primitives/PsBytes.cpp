#include "primitives/PsBytes.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tessaly {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

// Large planes are touched once, right after allocation; on Linux the page faults of a
// fresh mapping dominate their decoding unless the kernel may back them with huge pages.
std::shared_ptr<std::uint8_t[]> allocateUninitialised(std::size_t size) {
    if (size == 0) return nullptr;
    if (size < kHugePage) return std::make_shared_for_overwrite<std::uint8_t[]>(size);
    void* p = std::aligned_alloc(kHugePage, (size + kHugePage - 1) / kHugePage * kHugePage);
    if (!p) throw std::bad_alloc();
#if defined(__linux__)
    madvise(p, size, MADV_HUGEPAGE);
#endif
    return std::shared_ptr<std::uint8_t[]>(static_cast<std::uint8_t*>(p), FreeDeleter{});
}

} // namespace

PsBytes::PsBytes(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    m_size = owner->size();
    m_data = std::shared_ptr<const std::uint8_t>(owner, owner->data());
}

PsBytes PsBytes::copyOf(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    PsByteBuffer buffer(bytes.size());
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer.freeze();
}

PsBytes PsBytes::slice(std::size_t offset, std::size_t length) const {
    assert(offset <= m_size && length <= m_size - offset);
    if (length == 0) return {};
    return PsBytes(std::shared_ptr<const std::uint8_t>(m_data, m_data.get() + offset), length);
}

bool operator==(const PsBytes& a, const PsBytes& b) {
    if (a.m_size != b.m_size) return false;
    if (a.m_size == 0 || a.m_data == b.m_data) return true;
    return std::memcmp(a.data(), b.data(), a.m_size) == 0;
}

PsByteBuffer::PsByteBuffer(std::size_t size)
    : m_data(allocateUninitialised(size)), m_size(size) {}

PsBytes PsByteBuffer::freeze(std::size_t length) {
    assert(length <= m_size);
    PsBytes bytes;
    if (length > 0) bytes = PsBytes(std::shared_ptr<const std::uint8_t>(m_data, m_data.get()), length);
    m_data.reset();
    m_size = 0;
    return bytes;
}

} // namespace tessaly
