#include "primitives/PsBytes.h"
#include "primitives/PsScratchScope.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tessaly {

namespace {

thread_local int scratchDepth = 0;

#if defined(__linux__)
// From this size on, buffers are mapped with their pages already present. Decoded planes are
// written once right after allocation, and one page fault per 4 KB costs more than writing the
// page (far more in a virtual machine); populating maps them all in one call. No huge-page
// advice: when free memory is fragmented it makes the kernel compact memory synchronously.
constexpr std::size_t kPopulatedSize = std::size_t{1} << 20;

std::shared_ptr<std::uint8_t[]> allocatePopulated(std::size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return std::shared_ptr<std::uint8_t[]>(static_cast<std::uint8_t*>(p),
                                           [size](std::uint8_t* q) { munmap(q, size); });
}
#endif

// Fresh mappings come zeroed from the kernel.
struct Allocation {
    std::shared_ptr<std::uint8_t[]> bytes;
    bool zeroed = false;
};

Allocation allocateUninitialised(std::size_t size) {
    if (size == 0) return {};
#if defined(__linux__)
    if (size >= kPopulatedSize && scratchDepth == 0) return {allocatePopulated(size), true};
#endif
    return {std::make_shared_for_overwrite<std::uint8_t[]>(size), false};
}

}  // namespace

PsScratchScope::PsScratchScope() {
    ++scratchDepth;
}

PsScratchScope::~PsScratchScope() {
    --scratchDepth;
}

PsBytes::PsBytes(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    m_size = owner->size();
    m_data = std::shared_ptr<const std::uint8_t>(owner, owner->data());
}

PsBytes PsBytes::adopt(std::shared_ptr<const std::uint8_t> owner, std::size_t size) {
    if (!owner || size == 0) return {};
    return PsBytes(std::move(owner), size);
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

PsByteBuffer::PsByteBuffer(std::size_t size) : m_data(allocateUninitialised(size).bytes), m_size(size) {}

PsByteBuffer PsByteBuffer::zeroed(std::size_t size) {
    Allocation allocation = allocateUninitialised(size);
    if (!allocation.zeroed && size > 0) std::memset(allocation.bytes.get(), 0, size);
    PsByteBuffer buffer(0);
    buffer.m_data = std::move(allocation.bytes);
    buffer.m_size = size;
    return buffer;
}

PsBytes PsByteBuffer::freeze(std::size_t length) {
    assert(length <= m_size);
    PsBytes bytes;
    if (length > 0) bytes = PsBytes(std::shared_ptr<const std::uint8_t>(m_data, m_data.get()), length);
    m_data.reset();
    m_size = 0;
    return bytes;
}

}  // namespace tessaly
