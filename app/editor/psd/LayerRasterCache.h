#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QString>

#include "psd/PsdDocument.h"

namespace tessaly {

// Layer pictures decoded on first use, once per layer index, on a worker thread. Entries are
// created, completed and read on the owner's (UI) thread only; `onChanged` runs there after
// every finished decode, successful or not, and must not destroy the cache. A failed layer
// stays failed.
//
// Pictures are QImage::Format_ARGB32_Premultiplied, ready to draw. A ready layer without pixel
// area (empty bounds) has a null QImage.
class LayerRasterCache {
public:
    LayerRasterCache(std::shared_ptr<const PsdDocument> document, std::function<void()> onChanged);
    ~LayerRasterCache();
    LayerRasterCache(const LayerRasterCache&) = delete;
    LayerRasterCache& operator=(const LayerRasterCache&) = delete;

    // The picture when ready, else nothing; a first request starts the decode.
    std::optional<QImage> imageFor(std::int64_t index, const std::shared_ptr<const PsdLayer>& layer);
    // Completes on this thread once the layer is decoded (its picture) or has failed (nothing).
    QFuture<std::optional<QImage>> ensureImage(std::int64_t index,
                                               const std::shared_ptr<const PsdLayer>& layer);
    bool isFailed(std::int64_t index) const;
    // Sum of width x height x 4 over the pictures decoded since creation or the last dispose.
    std::int64_t decodedBytes() const { return m_decodedBytes; }

    // Releases every picture and forgets every entry. Decodes still running finish into
    // entries nobody can reach; their pictures are dropped.
    void dispose();

    struct Decoded {
        QImage picture;
        std::int64_t rgbaBytes = 0;
        std::optional<QString> error;
    };
    // One layer's picture, made on any thread; never throws. Lets go of the file pages of the
    // layer's channels once the picture holds their pixels.
    static Decoded decode(const PsdDocument& document, const PsdLayer& layer);
    // The warning a failed decode leaves in the log.
    static void warnFailed(const PsdLayer& layer, const QString& error);

private:
    struct Entry;
    std::shared_ptr<Entry> entryFor(std::int64_t index, const std::shared_ptr<const PsdLayer>& layer);
    void finish(std::int64_t index, const PsdLayer& layer, Entry& entry, Decoded decoded);

    std::shared_ptr<const PsdDocument> m_document;
    std::function<void()> m_onChanged;
    std::unordered_map<std::int64_t, std::shared_ptr<Entry>> m_entries;
    std::int64_t m_decodedBytes = 0;
    // Parent of the decode watchers; declared last so it goes first, before what they touch.
    QObject m_context;
};

}  // namespace tessaly
