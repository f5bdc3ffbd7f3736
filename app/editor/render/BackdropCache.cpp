#include "editor/render/BackdropCache.h"

#include <algorithm>

#include "editor/session/EditorSession.h"

namespace tessaly {

BackdropCache& BackdropCache::of(EditorSession& session) {
    if (auto* cache = session.findChild<BackdropCache*>(QString(), Qt::FindDirectChildrenOnly)) return *cache;
    // Owned by the session as its child.
    return *new BackdropCache(session);
}

BackdropCache::BackdropCache(EditorSession& session) : QObject(&session), m_session(&session) {
    // Composed with the old visibility: no paint can use them any more.
    connect(&session, &EditorSession::hiddenChanged, this, [this] { clear(); });
}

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
    if (m_session->isDisposed()) return;
    std::erase_if(m_backdrops, [&](const auto& kept) {
        return kept->size == backdrop->size && kept->transform == backdrop->transform;
    });
    if (m_backdrops.size() >= kCapacity) m_backdrops.erase(m_backdrops.begin());
    m_backdrops.push_back(std::move(backdrop));
}

}  // namespace tessaly
