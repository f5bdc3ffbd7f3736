#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QImage>
#include <QObject>
#include <QSize>
#include <QTransform>

#include "editor/render/CompositionRenderer.h"

namespace tessaly {

// The layers below a position in paint order, composed once at one picture size and transform.
struct Backdrop {
    QSize size;
    QTransform transform;
    // The document's own visibility of every node when it was composed (see
    // CompositionRenderer::documentVisibility).
    std::vector<bool> shown;
    // What was composed: everything below this position.
    std::int64_t cut = 0;
    QImage picture;
    // The counts of composing it, for a paint over it to add.
    CompositionStats stats;
};

// A session's composed backdrops, so that many sets of edits of one document (a batch export's
// groups, the grid's previews) compose the layers they all leave alone once. Holds at most one
// backdrop per size and transform, and two in all; a new one replaces the oldest. A child of the
// session, so it goes with it; emptied whenever the view's visibility changes. Lives on the
// session's thread.
class BackdropCache : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kCapacity = 2;

    // The session's cache, made on first use.
    static BackdropCache& of(EditorSession& session);

    // A backdrop a paint at `size` through `transform` can start from when its edits change
    // nothing below `firstChange`: composed with the same visibility at or below that position.
    std::shared_ptr<const Backdrop> find(QSize size, const QTransform& transform, const std::vector<bool>& shown,
                                         std::int64_t firstChange) const;
    void store(std::shared_ptr<const Backdrop> backdrop);
    void clear() { m_backdrops.clear(); }
    std::size_t size() const { return m_backdrops.size(); }

private:
    explicit BackdropCache(EditorSession& session);

    EditorSession* m_session;
    // Newest last.
    std::vector<std::shared_ptr<const Backdrop>> m_backdrops;
};

}  // namespace tessaly
