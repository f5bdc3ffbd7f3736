#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QFuture>
#include <QImage>

#include "editor/psd/LayerRasterCache.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// Layer pictures for a single paint that draws each once, in the order it draws them: decoded on
// the background workers a few ahead of the paint, handed over and then forgotten. A document's
// pictures thus never all stay in memory, and where the heap keeps freed blocks (the command
// line's does) a picture reuses the memory of one already drawn. Unlike the raster cache, `take`
// waits for the decode.
// Used on one thread; the document must outlive the stream.
class LayerPictureStream {
public:
    using Layer = std::pair<std::int64_t, std::shared_ptr<const PsdLayer>>;

    // `order`: the layers the paint will ask for, in paint order. At most `ahead` decodes run or
    // wait ahead of the paint.
    LayerPictureStream(std::shared_ptr<const PsdDocument> document, std::vector<Layer> order, int ahead);
    // Waits for the decodes still running: they read the document.
    ~LayerPictureStream();
    LayerPictureStream(const LayerPictureStream&) = delete;
    LayerPictureStream& operator=(const LayerPictureStream&) = delete;

    // The layer's picture (null for empty bounds), nothing when its decode failed. A layer asked
    // for again, or not in the order, is decoded on this thread.
    std::optional<QImage> take(std::int64_t index, const std::shared_ptr<const PsdLayer>& layer);
    bool isFailed(std::int64_t index) const { return m_failed.contains(index); }

private:
    void startUpTo(std::size_t end);
    std::optional<QImage> result(std::int64_t index, const PsdLayer& layer,
                                 LayerRasterCache::Decoded decoded);

    std::shared_ptr<const PsdDocument> m_document;
    std::vector<Layer> m_order;
    std::vector<QFuture<LayerRasterCache::Decoded>> m_decodes;
    std::unordered_map<std::int64_t, std::size_t> m_position;
    std::unordered_set<std::int64_t> m_failed;
    std::size_t m_started = 0;
    std::size_t m_ahead;
};

}  // namespace tessaly
