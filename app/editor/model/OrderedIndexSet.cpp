#include "editor/model/OrderedIndexSet.h"

#include <algorithm>

namespace tessaly {

void OrderedIndexSet::toggle(std::int64_t index) {
    if (m_members.erase(index) > 0) {
        m_order.erase(std::find(m_order.begin(), m_order.end(), index));
        return;
    }
    m_members.insert(index);
    m_order.push_back(index);
}

void OrderedIndexSet::clear() {
    m_order.clear();
    m_members.clear();
}

}  // namespace tessaly
