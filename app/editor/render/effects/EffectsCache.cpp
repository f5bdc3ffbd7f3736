#include "editor/render/effects/EffectsCache.h"

#include "editor/session/EditorSession.h"

namespace tessaly {

namespace {

std::size_t bytesOf(const ComposedEffects& effects) {
    std::size_t bytes = static_cast<std::size_t>(effects.body.sizeInBytes());
    for (const EffectPart& part : effects.below)
        bytes += static_cast<std::size_t>(part.picture.sizeInBytes());
    return bytes;
}

}  // namespace

EffectsCache& EffectsCache::of(EditorSession& session) {
    if (auto* cache = session.findChild<EffectsCache*>(QString(), Qt::FindDirectChildrenOnly)) return *cache;
    // Owned by the session as its child.
    return *new EffectsCache(session);
}

EffectsCache::EffectsCache(EditorSession& session) : QObject(&session) {
    connect(&session, &EditorSession::hiddenChanged, this, [this] { clear(); });
}

std::shared_ptr<const ComposedEffects> EffectsCache::find(const Key& key) const {
    for (const Entry& entry : m_entries) {
        if (entry.key == key) return entry.effects;
    }
    return nullptr;
}

void EffectsCache::store(Key key, std::shared_ptr<const ComposedEffects> effects) {
    const std::size_t bytes = bytesOf(*effects);
    if (bytes > kBudget) return;
    while (!m_entries.empty() && m_bytes + bytes > kBudget) {
        m_bytes -= m_entries.front().bytes;
        m_entries.erase(m_entries.begin());
    }
    m_entries.push_back({std::move(key), std::move(effects), bytes});
    m_bytes += bytes;
}

void EffectsCache::clear() {
    m_entries.clear();
    m_bytes = 0;
}

}  // namespace tessaly
