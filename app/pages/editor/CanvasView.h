#pragma once

#include <functional>
#include <optional>

#include <QPointF>
#include <QSize>
#include <QWidget>

#include "editor/model/LayerEditMap.h"
#include "pages/editor/CanvasComposer.h"

namespace tessaly {

class CompositionRenderer;
class EditorSession;

// Where the document sits in the view: view point = offset + document point x scale.
struct CanvasViewState {
    double scale = 1.0;
    QPointF offset;
    QSize viewportSize;
    // Fitted or reset for the current document.
    bool viewFitted = false;
    std::optional<QPointF> dragStart;
    std::optional<QPointF> dragStartOffset;
};

// The document as the renderer composes it, zoomed about the pointer with the wheel (up for
// closer) or a pinch, panned by two-finger trackpad scrolls and by right or middle drags (any
// button in pan mode), with the active group's edits outlined.
// Repaints scale a cached composite (CanvasComposer); only content changes compose again.
class CanvasView : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMinScale = 0.02;
    static constexpr double kMaxScale = 8.0;
    static constexpr double kWheelStep = 1.1;
    static constexpr double kFitMargin = 0.95;

    // `reportScale` hears every zoom change of the wheel, fit and 1:1.
    CanvasView(EditorSession& session, CompositionRenderer& renderer, std::function<void(double)> reportScale,
               QWidget* parent = nullptr);

    const CanvasViewState& state() const { return m_state; }
    void setPanMode(bool on);
    bool panMode() const { return m_panMode; }
    void fitToWindow();
    void resetZoom();
    // The view shows the whole composite of the current content at its level of detail.
    bool isCompositeCurrent() const { return m_composer.isCurrent(); }

signals:
    // After every paint of the view, with the composite it showed.
    void framePainted();
    // The composite changed (a band or a whole picture); the renderer's stats are new.
    void compositeUpdated();
    // Composing the document failed with this error.
    void compositionFailed(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Trackpad pinches zoom about the fingers.
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Composes again; with `area` (document pixels) only what lies there changed.
    void contentChanged(std::optional<QRectF> area = std::nullopt);
    void viewChanged(bool zoomChanged);
    void scheduleFit();
    // `factor` times the zoom, within its limits, keeping the document point under `pointer`.
    void zoomAbout(const QPointF& pointer, double factor);
    QSizeF documentSize() const;

    EditorSession& m_session;
    CompositionRenderer& m_renderer;
    std::function<void(double)> m_reportScale;
    CanvasViewState m_state;
    bool m_panMode = false;
    // A revision that only changed ticks leaves the picture as it is.
    bool m_ticksChanged = false;
    bool m_contentSignalled = false;
    bool m_visibilityChanged = false;
    // The edits the shown picture was composed with, to find what an edit changed.
    LayerEditMap m_paintedEdits;
    CanvasComposer m_composer;
};

}  // namespace tessaly
