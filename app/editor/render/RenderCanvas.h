#pragma once

#include <memory>
#include <vector>

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QTransform>

#include "editor/render/BlendMode.h"

class QPainter;

namespace tessaly {

// A 2D canvas over a premultiplied ARGB32 picture: save and restore, offscreen layers
// composited with our own blend code, rectangle clips, translation and scaling. Coordinates
// are mapped by the current transform to device pixels. Drawing inside a layer goes
// through QPainter; offscreen layers cover only their bounds, at device resolution.
class RenderCanvas {
public:
    // A transparent canvas of `size` device pixels. Throws std::bad_alloc when the picture
    // cannot be allocated.
    explicit RenderCanvas(QSize size);
    ~RenderCanvas();
    RenderCanvas(const RenderCanvas&) = delete;
    RenderCanvas& operator=(const RenderCanvas&) = delete;

    QSize size() const { return m_size; }

    void save();
    // Saves like save(); until the matching restore, drawing goes to a transparent layer
    // covering `bounds`, which restore composites onto what lies below with `alpha` (0 to 1)
    // and `mode`. Throws std::bad_alloc when the layer cannot be allocated.
    void saveLayer(const QRectF& bounds, double alpha, BlendMode mode);
    // Without a matching save, does nothing.
    void restore();
    int saveCount() const { return static_cast<int>(m_saved.size()); }

    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void clipRect(const QRectF& rect);
    const QTransform& transform() const { return m_state.transform; }

    void fillRect(const QRectF& rect, const QBrush& brush);
    // Fills `rect` under what is already drawn (destination-over), so what lies above keeps
    // its own composite instead of blending with the fill.
    void fillBehind(const QRectF& rect, const QBrush& brush);
    // Outlines `rect` with an antialiased pen of `width` in current units.
    void strokeRect(const QRectF& rect, const QColor& color, double width);
    // Draws the `source` part of `image` into `target`, bilinearly filtered, source-over.
    void drawImage(const QRectF& target, const QImage& image, const QRectF& source, double opacity = 1.0);
    // The current layer's painter, set to the current transform and clip, for drawing the
    // canvas has no call of its own for. Leave its state as you found it.
    QPainter& painter();

    // Restores whatever is still saved and hands over the picture; the canvas is empty after.
    QImage finish();

private:
    struct Layer;
    struct State {
        QTransform transform;
        // Device pixels; empty when nothing can be drawn.
        QRectF clip;
    };
    struct Saved {
        State state;
        bool openedLayer = false;
    };

    bool canDraw() const { return !m_state.clip.isEmpty(); }
    void compositeTopLayer();

    QSize m_size;
    State m_state;
    std::vector<Saved> m_saved;
    // The target first, then one per open saveLayer.
    std::vector<std::unique_ptr<Layer>> m_layers;
    // The top layer's painter no longer has the current transform and clip.
    bool m_painterStale = true;
};

}  // namespace tessaly
