#include "primitives/PsBytes.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace tessaly {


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
    : m_data(size ? std::make_shared_for_overwrite<std::uint8_t[]>(size) : nullptr), m_size(size) {}

PsBytes PsByteBuffer::freeze(std::size_t length) {
    assert(length <= m_size);
    PsBytes bytes;
    if (length > 0) bytes = PsBytes(std::shared_ptr<const std::uint8_t>(m_data, m_data.get()), length);
    m_data.reset();
    m_size = 0;
    return bytes;
}

} // namespace tessaly
