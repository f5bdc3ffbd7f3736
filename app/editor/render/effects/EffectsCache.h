#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <QObject>
#include <QRect>
#include <QTransform>

#include "editor/render/effects/EffectsComposer.h"
#include "psd/PsdDocument.h"

namespace tessaly {

class EditorSession;

// The effects of layers that no edit touches, composed once per work area and transform: a
// batch export paints the same bands for every group, and the shadows and strokes of the
// layers above its first change come out the same each time. Holds at most kBudget bytes of
// pictures, the oldest dropped first. A child of the session; emptied when the document's
// visibility changes. Lives on the session's thread.
class EffectsCache : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kBudget = std::size_t{256} << 20;

    // The session's cache, made on first use.
    static EffectsCache& of(EditorSession& session);

    std::shared_ptr<const ComposedEffects> find(const PsdLayer* layer, const QRect& area,
                                                const QTransform& transform) const;
    void store(const PsdLayer* layer, const QRect& area, const QTransform& transform,
               std::shared_ptr<const ComposedEffects> effects);
    void clear();

private:
    explicit EffectsCache(EditorSession& session);

    struct Entry {
        const PsdLayer* layer;
        QRect area;
        QTransform transform;
        std::shared_ptr<const ComposedEffects> effects;
        std::size_t bytes;
    };
    // Newest last.
    std::vector<Entry> m_entries;
    std::size_t m_bytes = 0;
};

}  // namespace tessaly
