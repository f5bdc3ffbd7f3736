/*
 * Shows the document under a pan and zoom held in m_state, drawing the picture that CanvasComposer
 * builds rather than rendering each frame. Session signals decide whether a revision recomposes
 * nothing, one changed area or everything. Each view change asks the composer for the level of
 * detail matching scale times device pixel ratio. Wheel, trackpad, gesture and drag input all end
 * in viewChanged, which repaints and reports zoom changes.
 */
#include "pages/editor/CanvasView.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include "editor/render/CanvasViewPainter.h"
#include "editor/render/CompositionRenderer.h"
#include "editor/session/EditorSession.h"

namespace tessaly {

namespace {

constexpr QRgb kSurround = 0xFF2B2B2B;
constexpr QRgb kHighlight = 0xFF4FC3F7;
constexpr double kHighlightWidth = 1.5;

}  // namespace

CanvasView::CanvasView(EditorSession& session, CompositionRenderer& renderer,
                       std::function<void(double)> reportScale, QWidget* parent)
    : QWidget(parent),
      m_session(session),
      m_renderer(renderer),
      m_reportScale(std::move(reportScale)),
      m_composer(renderer) {
    // paintEvent fills every pixel, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setCursor(Qt::CrossCursor);
    setMinimumSize(1, 1);
    connect(&m_composer, &CanvasComposer::updated, this, [this] {
        update();
        emit compositeUpdated();
    });
    connect(&m_composer, &CanvasComposer::failed, this, &CanvasView::compositionFailed);
    // The signals only set flags; revisionChanged reads them to decide what to recompose.
    connect(&session, &EditorSession::checkedChanged, this, [this] { m_ticksChanged = true; });
    for (auto signal : {&EditorSession::groupsChanged, &EditorSession::activeGroupIdChanged}) {
        connect(&session, signal, this, [this] { m_contentSignalled = true; });
    }
    connect(&session, &EditorSession::hiddenChanged, this,
            [this] { m_contentSignalled = m_visibilityChanged = true; });
    connect(&session, &EditorSession::revisionChanged, this, [this] {
        // A revision with only check marks changed needs no recomposing. The flags are cleared
        // before the early return so the next revision starts clean.
        const bool ticksOnly = m_ticksChanged && !m_contentSignalled;
        const bool visibility = m_visibilityChanged;
        m_ticksChanged = m_contentSignalled = m_visibilityChanged = false;
        if (ticksOnly) return;
        // An edit changes only where its old and new content reach, so typing recomposes a
        // line of text, not the document.
        LayerEditMap edits = m_renderer.edits();
        // A change in which layers are shown can reach anywhere, so it recomposes everything
        // instead of an area.
        const bool shownLayersChanged =
            visibility || edits.visibilityChanges() != m_paintedEdits.visibilityChanges();
        contentChanged(shownLayersChanged ? std::nullopt
                                          : std::optional(m_renderer.changedArea(m_paintedEdits, edits)));
        m_paintedEdits = std::move(edits);
    });
    connect(&session, &EditorSession::layerPicturesChanged, this, [this] { contentChanged(); });
    m_paintedEdits = m_renderer.edits();
}

QSizeF CanvasView::documentSize() const {
    return m_session.documentSize();
}

void CanvasView::setPanMode(bool on) {
    m_panMode = on;
    setCursor(on ? Qt::ClosedHandCursor : Qt::CrossCursor);
}

void CanvasView::contentChanged(std::optional<QRectF> area) {
    m_composer.invalidate(area);
    update();
}

void CanvasView::viewChanged(bool zoomChanged) {
    // At scale 0.3 on a 1x screen the level is 0.5; on a 2x screen 0.6 gives level 1.
    m_composer.request(CanvasComposer::levelFor(m_state.scale * devicePixelRatioF()));
    update();
    if (zoomChanged && m_reportScale) m_reportScale(m_state.scale);
}

void CanvasView::fitToWindow() {
    const QSize view = m_state.viewportSize;
    const QSizeF document = documentSize();
    // Does nothing while the view or the document has no area.
    if (view.width() <= 0 || view.height() <= 0 || document.width() <= 0 || document.height() <= 0) return;
    const double exact = std::min(view.width() / document.width(), view.height() / document.height());
    m_state.scale = std::clamp(exact * kFitMargin, kMinScale, kMaxScale);
    // Centres the document; the offset goes negative on an axis where the scaled document is
    // larger than the view.
    m_state.offset = QPointF((view.width() - document.width() * m_state.scale) / 2,
                             (view.height() - document.height() * m_state.scale) / 2);
    // Marking the view fitted cancels any fit that scheduleFit has queued.
    m_state.viewFitted = true;
    viewChanged(true);
}

void CanvasView::resetZoom() {
    const QSize view = m_state.viewportSize;
    if (view.width() <= 0 || view.height() <= 0) return;
    const QSizeF document = documentSize();
    m_state.scale = 1.0;
    m_state.offset = QPointF((view.width() - document.width()) / 2, (view.height() - document.height()) / 2);
    m_state.viewFitted = true;
    viewChanged(true);
}

void CanvasView::scheduleFit() {
    // After the current frame, and only if nothing fitted the view meanwhile.
    QTimer::singleShot(0, this, [this] {
        if (!m_state.viewFitted) fitToWindow();
    });
}

void CanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (size() == m_state.viewportSize) return;
    m_state.viewportSize = size();
    // Only the first sizes fit the document; once fitted, a resize keeps the scale and offset.
    if (!m_state.viewFitted && width() > 0 && height() > 0) scheduleFit();
}

void CanvasView::wheelEvent(QWheelEvent* event) {
    event->accept();
    // A trackpad scrolls by pixels: two fingers pan, as in image programs, unless Ctrl is held
    // (which is also how some systems report a pinch). A wheel zooms, up for closer.
    const bool zoom = event->pixelDelta().isNull() || (event->modifiers() & Qt::ControlModifier);
    if (!zoom) {
        m_state.offset += QPointF(event->pixelDelta());
        viewChanged(false);
        return;
    }
    // Prefers the angle delta; trackpads with Ctrl held may report only pixels.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->pixelDelta().y();
    if (delta == 0) return;
    // A notch is 120; finer wheels send parts of it and zoom by as much less.
    zoomAbout(event->position(), std::pow(kWheelStep, delta / 120.0));
}

bool CanvasView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is the change in magnification, so 0.05 zooms 5% closer.
            zoomAbout(gesture->position(), 1.0 + gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

void CanvasView::zoomAbout(const QPointF& pointer, double factor) {
    const double zoom = std::clamp(m_state.scale * factor, kMinScale, kMaxScale);
    // The document point under the pointer, kept there after zooming. With offset (100,100), scale
    // 1 and pointer (300,300), the anchor is (200,200); a factor of 2 gives offset (-100,-100),
    // and -100 + 200 × 2 puts it back at 300.
    const QPointF anchor = (pointer - m_state.offset) / m_state.scale;
    m_state.scale = zoom;
    m_state.offset = pointer - anchor * zoom;
    viewChanged(true);
}

void CanvasView::mousePressEvent(QMouseEvent* event) {
    // Middle or right buttons always pan; the left button pans only in pan mode.
    const bool panButton = event->buttons() & (Qt::MiddleButton | Qt::RightButton);
    if (!panButton && !m_panMode) return;
    m_state.dragStart = event->position();
    m_state.dragStartOffset = m_state.offset;
    event->accept();
}

void CanvasView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_state.dragStart) return;
    // Measured from the drag's start rather than the last move, so rounding does not build up.
    m_state.offset = *m_state.dragStartOffset + (event->position() - *m_state.dragStart);
    viewChanged(false);
}

void CanvasView::mouseReleaseEvent(QMouseEvent*) {
    // Any button's release ends the drag.
    m_state.dragStart.reset();
    m_state.dragStartOffset.reset();
}

void CanvasView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kSurround));
    const QRectF documentRect(m_state.offset, documentSize() * m_state.scale);
    const QRectF visible = documentRect & QRectF(rect());
    if (!visible.isEmpty()) {
        painter.fillRect(visible, transparencyCheckerBrush());
        const QImage& picture = m_composer.image();
        if (!picture.isNull()) {
            // Only the visible part of the composite is scaled, so a repaint costs view pixels.
            const double toPicture = m_composer.imageLevel() / m_state.scale;
            // toPicture maps view pixels to picture pixels: at scale 0.3 and level 0.5 it is about
            // 1.67, so 300 visible pixels take 500 from the picture.
            const QRectF source((visible.topLeft() - m_state.offset) * toPicture, visible.size() * toPicture);
            // Past twice the picture's resolution, smoothing is switched off so single pixels stay
            // sharp when zoomed in.
            painter.setRenderHint(QPainter::SmoothPixmapTransform,
                                  m_state.scale < m_composer.imageLevel() * 2);
            painter.drawImage(visible, picture, source);
        }
    }
    const std::vector<QRectF> highlights = m_session.activeHighlightRects();
    if (!highlights.empty()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(kHighlight), kHighlightWidth));
        painter.setBrush(Qt::NoBrush);
        // Highlights are in document coordinates and are mapped through the same offset and scale
        // as the picture.
        for (const QRectF& rect : highlights) {
            painter.drawRect(
                QRectF(m_state.offset + rect.topLeft() * m_state.scale, rect.size() * m_state.scale));
        }
    }
    emit framePainted();
}

}  // namespace tessaly
