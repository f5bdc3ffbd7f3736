#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace tessaly {

// Layer indexes in the order they were added, with constant-time membership tests.
class OrderedIndexSet {
public:
    bool contains(std::int64_t index) const { return m_members.contains(index); }
    // Adds `index` when absent, removes it when present.
    void toggle(std::int64_t index);
    void clear();

    std::size_t size() const { return m_order.size(); }
    bool empty() const { return m_order.empty(); }
    const std::vector<std::int64_t>& values() const { return m_order; }

private:
    std::vector<std::int64_t> m_order;
    std::unordered_set<std::int64_t> m_members;
};

}  // namespace tessaly
