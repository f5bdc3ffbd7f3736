#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tessaly {

// An immutable byte array whose storage may be shared by slices and copies.
// Nobody writes to the bytes once a PsBytes holds them.
class PsBytes {
public:
    PsBytes() = default;
    explicit PsBytes(std::vector<std::uint8_t> bytes);
    static PsBytes copyOf(std::span<const std::uint8_t> bytes);
    // `size` bytes at `owner`, kept alive (and never written) as long as any view shares them.
    static PsBytes adopt(std::shared_ptr<const std::uint8_t> owner, std::size_t size);

    const std::uint8_t* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::uint8_t operator[](std::size_t i) const { return m_data.get()[i]; }
    std::span<const std::uint8_t> span() const { return {m_data.get(), m_size}; }
    const std::uint8_t* begin() const { return m_data.get(); }
    const std::uint8_t* end() const { return m_data.get() + m_size; }

    // A view of [offset, offset + length) sharing this storage; the range must lie inside.
    PsBytes slice(std::size_t offset, std::size_t length) const;
    // True when both views point at the same storage range (no byte comparison).
    bool sharesStorageWith(const PsBytes& other) const { return m_data == other.m_data; }

    friend bool operator==(const PsBytes& a, const PsBytes& b);

private:
    friend class PsByteBuffer;
    PsBytes(std::shared_ptr<const std::uint8_t> data, std::size_t size)
        : m_data(std::move(data)), m_size(size) {}

    std::shared_ptr<const std::uint8_t> m_data;
    std::size_t m_size = 0;
};

// A writable, uninitialised buffer of a fixed size that becomes an immutable PsBytes
// without a copy. Hot paths fill it directly instead of zero-filling a vector first.
class PsByteBuffer {
public:
    explicit PsByteBuffer(std::size_t size);
    // A buffer of zero bytes; large ones are fresh mappings, which come zeroed, so nothing is written.
    static PsByteBuffer zeroed(std::size_t size);

    std::uint8_t* data() { return m_data.get(); }
    std::size_t size() const { return m_size; }
    std::span<std::uint8_t> span() { return {m_data.get(), m_size}; }

    // The first `length` bytes (at most size()) as immutable bytes; the buffer is empty afterwards.
    PsBytes freeze(std::size_t length);
    PsBytes freeze() { return freeze(m_size); }

private:
    std::shared_ptr<std::uint8_t[]> m_data;
    std::size_t m_size;
};

}  // namespace tessaly
