/*
 * Hands a paint its layer pictures in the order given at construction, keeping a window of
 * background decodes running ahead of it. The constructor maps each index to its position and
 * starts the first `ahead` decodes. Each take of a started, untaken layer moves the window past
 * it, waits for its future and drops the index. Other layers are decoded on the calling thread.
 * Both paths end in result, which records failures.
 */
#include "editor/render/LayerPictureStream.h"

#include <algorithm>

#include <QtConcurrent/QtConcurrentRun>

#include "editor/psd/BackgroundWorkers.h"

namespace tessaly {

LayerPictureStream::LayerPictureStream(std::shared_ptr<const PsdDocument> document, std::vector<Layer> order,
                                       int ahead)
    : m_document(std::move(document)),
      m_order(std::move(order)),
      m_decodes(m_order.size()),
      m_ahead(static_cast<std::size_t>(std::max(ahead, 1))) {
    // try_emplace keeps the first position of an index listed twice; a later duplicate's decode
    // still starts but is never taken, and the destructor waits for it.
    for (std::size_t i = 0; i < m_order.size(); ++i) m_position.try_emplace(m_order[i].first, i);
    startUpTo(m_ahead);
}

LayerPictureStream::~LayerPictureStream() {
    for (QFuture<LayerRasterCache::Decoded>& decode : m_decodes) {
        // Taken futures are reset to invalid ones and unstarted positions were never set, so only
        // decodes still held are waited for.
        if (decode.isValid()) decode.waitForFinished();
    }
}

void LayerPictureStream::startUpTo(std::size_t end) {
    // `end` is cut to the order's length and m_started only grows, so each position starts once.
    // Example: with 5 layers and ahead 2, the constructor starts positions 0 and 1, and taking
    // position 0 starts position 2.
    for (end = std::min(end, m_order.size()); m_started < end; ++m_started) {
        m_decodes[m_started] = QtConcurrent::run(backgroundWorkers(),
                                                 [document = m_document, layer = m_order[m_started].second] {
                                                     return LayerRasterCache::decode(*document, *layer);
                                                 });
    }
}

std::optional<QImage> LayerPictureStream::take(std::int64_t index,
                                               const std::shared_ptr<const PsdLayer>& layer) {
    const auto position = m_position.find(index);
    // A layer not in the order, already taken, or beyond the started window is decoded here, and
    // the window does not move.
    if (position == m_position.end() || !m_decodes[position->second].isValid()) {
        return result(index, *layer, LayerRasterCache::decode(*m_document, *layer));
    }
    const std::size_t at = position->second;
    // The window is moved before waiting, so later decodes run while this one is awaited.
    startUpTo(at + 1 + m_ahead);
    QFuture<LayerRasterCache::Decoded> decode = std::exchange(m_decodes[at], {});
    // Asked for once: a second request decodes again rather than keeping every picture.
    m_position.erase(position);
    // takeResult blocks until the decode has finished.
    return result(index, *layer, decode.takeResult());
}

std::optional<QImage> LayerPictureStream::result(std::int64_t index, const PsdLayer& layer,
                                                 LayerRasterCache::Decoded decoded) {
    if (decoded.error) {
        // insert reports whether the index is new, so a layer that fails again warns only once.
        if (m_failed.insert(index).second) LayerRasterCache::warnFailed(layer, *decoded.error);
        return std::nullopt;
    }
    return std::move(decoded.picture);
}

}  // namespace tessaly
