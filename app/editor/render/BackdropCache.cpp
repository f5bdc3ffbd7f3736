#include "editor/render/BackdropCache.h"

#include <algorithm>

namespace tessaly {

std::shared_ptr<const Backdrop> BackdropCache::find(QSize size, const QTransform& transform,
                                                    const std::vector<bool>& shown,
                                                    std::int64_t firstChange) const {
    for (const auto& backdrop : m_backdrops) {
        if (backdrop->size == size && backdrop->transform == transform && backdrop->cut <= firstChange &&
            backdrop->shown == shown)
            return backdrop;
    }
    return nullptr;
}

void BackdropCache::store(std::shared_ptr<const Backdrop> backdrop) {
    std::erase_if(m_backdrops, [&](const auto& kept) {
        return kept->size == backdrop->size && kept->transform == backdrop->transform;
    });
    if (m_backdrops.size() >= kCapacity) m_backdrops.erase(m_backdrops.begin());
    m_backdrops.push_back(std::move(backdrop));
}

}  // namespace tessaly
