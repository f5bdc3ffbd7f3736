#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <QObject>
#include <QRect>
#include <QTransform>

#include "editor/model/LayerEdit.h"
#include "editor/render/effects/EffectsComposer.h"
#include "psd/PsdDocument.h"

namespace tessaly {

class EditorSession;

// Layers' effects composed once per content, work area and frame: the bands of one picture
// share them, and a batch export's groups share those of the layers they leave alone. Holds at
// most kBudget bytes of pictures, the oldest dropped first. A child of the session; emptied when
// the document's visibility changes. Lives on the session's thread.
class EffectsCache : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kBudget = std::size_t{256} << 20;

    // The session's cache, made on first use.
    static EffectsCache& of(EditorSession& session);

    // What the effects were composed of and over.
    struct Key {
        const PsdLayer* layer;
        // The layer's edit, held so that its address names it as long as the entry lives.
        std::shared_ptr<const LayerEdit> edit;
        QRect area;
        QTransform frame;

        bool operator==(const Key& other) const {
            return layer == other.layer && edit == other.edit && area == other.area && frame == other.frame;
        }
    };

    std::shared_ptr<const ComposedEffects> find(const Key& key) const;
    void store(Key key, std::shared_ptr<const ComposedEffects> effects);
    void clear();

private:
    explicit EffectsCache(EditorSession& session);

    struct Entry {
        Key key;
        std::shared_ptr<const ComposedEffects> effects;
        std::size_t bytes;
    };
    // Newest last.
    std::vector<Entry> m_entries;
    std::size_t m_bytes = 0;
};

}  // namespace tessaly
