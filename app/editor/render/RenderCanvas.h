#pragma once

#include <cstdint>
#include <functional>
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

// How an offscreen layer starts and how restore composites it onto what lies below.
struct LayerOptions {
    // 0 to 1.
    double alpha = 1.0;
    BlendMode mode = BlendMode::normal;
    // Shows only where what lies below shows, which keeps its alpha: a clipped layer.
    bool clipToBackdrop = false;
    // Starts as the colours of what lies below, made opaque, instead of transparent: an
    // adjustment's input, composited clipped to the backdrop so the alpha below stays.
    bool copyBackdrop = false;
    // Starts as an exact copy of what lies below, which restore then moves towards the layer by
    // `alpha` (mode unused): a pass-through group below full opacity, whose layers blend with
    // what lies below it as if it were not there, the result faded as a whole.
    bool passThrough = false;
    // The colour channels restore writes (bit 0 red, 1 green, 2 blue); the others keep what lies
    // below: a layer's channel restrictions. Unused for a pass-through layer.
    std::uint8_t channels = kAllChannels;
    // Colours of a normal layer mixed in the text gamma (see TextGamma.h): a type layer of a
    // document saved that way.
    bool textGamma = false;

    static constexpr std::uint8_t kAllChannels = 0b111;
};

// A 2D canvas over a premultiplied ARGB32 picture: save and restore, offscreen layers
// composited with our own blend code, rectangle clips, translation and scaling. Coordinates
// are mapped by the current transform to device pixels. Drawing inside a layer goes
// through QPainter; offscreen layers cover only their bounds, at device resolution.
class RenderCanvas {
public:
    // A transparent canvas of `size` device pixels. Throws std::bad_alloc when the picture
    // cannot be allocated.
    explicit RenderCanvas(QSize size);
    // A canvas whose picture starts as `start` (premultiplied ARGB32): pixels shared with
    // another picture are copied on the first drawing; a picture over a buffer of the caller's
    // is drawn on in place.
    explicit RenderCanvas(QImage start);
    ~RenderCanvas();
    RenderCanvas(const RenderCanvas&) = delete;
    RenderCanvas& operator=(const RenderCanvas&) = delete;

    QSize size() const { return m_size; }

    void save();
    // Saves like save(); until the matching restore, drawing goes to a transparent layer
    // covering `bounds`, which restore composites onto what lies below with `alpha` (0 to 1)
    // and `mode`. Throws std::bad_alloc when the layer cannot be allocated.
    void saveLayer(const QRectF& bounds, double alpha, BlendMode mode);
    void saveLayer(const QRectF& bounds, const LayerOptions& options);
    // Without a matching save, does nothing.
    void restore();
    int saveCount() const { return static_cast<int>(m_saved.size()); }

    void translate(double dx, double dy);
    void scale(double sx, double sy);
    // Applies `transform` (perspective included) before the current one.
    void concat(const QTransform& transform);
    void clipRect(const QRectF& rect);
    const QTransform& transform() const { return m_state.transform; }
    // The clip in device pixels; empty when nothing can be drawn.
    const QRectF& deviceClip() const { return m_state.clip; }

    void fillRect(const QRectF& rect, const QBrush& brush);
    // Fills `rect` under what is already drawn (destination-over), so what lies above keeps
    // its own composite instead of blending with the fill.
    void fillBehind(const QRectF& rect, const QBrush& brush);
    // Outlines `rect` with an antialiased pen of `width` in current units.
    void strokeRect(const QRectF& rect, const QColor& color, double width);
    // Draws the `source` part of `image` into `target`, bilinearly filtered, source-over.
    void drawImage(const QRectF& target, const QImage& image, const QRectF& source, double opacity = 1.0);
    // Multiplies the current layer by the alpha of a coverage picture: `paintCoverage` gets a
    // transparent picture of the layer's device size and the transform from current
    // coordinates onto it. Does nothing where nothing can be drawn.
    void maskLayer(const std::function<void(QImage& coverage, const QTransform& toCoverage)>& paintCoverage);
    // Draws a picture made at device resolution, source-over: `generate` gets a transparent
    // picture covering what can be drawn and the transform from current coordinates onto it.
    void drawGenerated(const std::function<void(QImage& picture, const QTransform& toPicture)>& generate);
    // Draws a premultiplied picture whose top-left pixel lies at `origin` in device pixels,
    // source-over, without the transform; the clip still holds.
    void drawDevicePicture(const QImage& picture, QPoint origin);
    // Composites such a picture straight onto the current layer as an offscreen layer of it
    // would be on restore (`options.copyBackdrop` aside), without making one.
    void blendDevicePicture(const QImage& picture, QPoint origin, const LayerOptions& options);
    // Rewrites the current layer's premultiplied pixels, row by row; `start` is the device
    // position of the row's first pixel.
    void mapLayerPixels(const std::function<void(QRgb* row, int count, QPoint start)>& map);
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
    // A transparent picture over `storage`, which takes a spare buffer when one is large enough.
    QImage pooledPicture(QSize size, std::vector<QRgb>& storage);
    void recycle(std::vector<QRgb> storage);

    QSize m_size;
    State m_state;
    std::vector<Saved> m_saved;
    // The target first, then one per open saveLayer.
    std::vector<std::unique_ptr<Layer>> m_layers;
    // The top layer's painter no longer has the current transform and clip.
    bool m_painterStale = true;
    // Pixel buffers of finished offscreen layers and coverage pictures, for the next ones: a
    // fresh large allocation costs a page fault per page, more than the drawing itself.
    std::vector<std::vector<QRgb>> m_spareBuffers;
};

}  // namespace tessaly
