#include "pages/editor/CanvasComposer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/color/DocumentColor.h"
#include "editor/model/EditorErrors.h"
#include "editor/render/CompositionRenderer.h"
#include "editor/render/RenderCanvas.h"
#include "editor/session/EditorSession.h"

namespace tessaly {

namespace {

// A band should leave the event loop free well within a frame.
constexpr double kBandBudgetMs = 12.0;
// While layer pictures are still decoding the picture cannot be complete: compose slowly and
// leave the cores to the decoders.
constexpr int kPendingPauseMs = 40;
// Small enough for any level of a large document to stay within the budget.
constexpr double kFirstBandPixels = 64.0 * 1024;

}  // namespace

CanvasComposer::CanvasComposer(CompositionRenderer& renderer, QObject* parent)
    : QObject(parent), m_renderer(renderer) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CanvasComposer::composeBand);
}

double CanvasComposer::levelFor(double viewScale) {
    if (!(viewScale > 0) || viewScale >= 1.0) return 1.0;
    return std::max(std::exp2(std::ceil(std::log2(viewScale))), 1.0 / 64);
}

void CanvasComposer::request(double level) {
    if (level == m_wantedLevel) return;
    m_wantedLevel = level;
    if (m_buildingNow && m_buildLevel == level) return;
    if (!m_stale && m_shownLevel == level && !m_shown.isNull()) {
        m_buildingNow = false;
        m_timer.stop();
        return;
    }
    start();
}

void CanvasComposer::invalidate(std::optional<QRectF> area) {
    // Patched only when nothing but that area is out of date.
    const bool patchable = !m_shown.isNull() && !m_stale && !m_incomplete && m_shownLevel == m_wantedLevel &&
                           (!m_buildingNow || m_patching);
    if (area && patchable) {
        if (area->isEmpty()) return;
        // A pixel's worth more on each side for the antialiased edges of the scaled picture.
        QRect region = QRectF(area->topLeft() * m_shownLevel, area->size() * m_shownLevel)
                           .toAlignedRect()
                           .adjusted(-1, -1, 1, 1)
                           .intersected(m_shown.rect());
        if (m_patching) region |= m_region;
        if (!region.isEmpty()) startPatch(region);
        return;
    }
    m_stale = true;
    if (m_wantedLevel > 0) start();
}

void CanvasComposer::startPatch(QRect region) {
    m_building = QImage(region.size(), QImage::Format_ARGB32_Premultiplied);
    if (m_building.isNull()) {
        // Out of memory for even the patch: compose the whole picture the usual way.
        m_stale = true;
        start();
        return;
    }
    m_region = region;
    m_patching = true;
    m_buildLevel = m_shownLevel;
    m_nextRow = 0;
    m_buildingNow = true;
    m_timer.start(0);
}

void CanvasComposer::start() {
    const QSizeF document = m_renderer.session().documentSize();
    const QSize size(std::max(1, static_cast<int>(std::ceil(document.width() * m_wantedLevel))),
                     std::max(1, static_cast<int>(std::ceil(document.height() * m_wantedLevel))));
    m_region = QRect(QPoint(0, 0), size);
    m_patching = false;
    if (m_building.size() != size) {
        m_building = QImage(size, QImage::Format_ARGB32_Premultiplied);
        if (m_building.isNull()) return;  // out of memory: keep what is shown
        // Shown while it is being composed only when nothing else is.
        if (m_shown.isNull()) m_building.fill(Qt::transparent);
    }
    // A new level costs differently per pixel: start again from a small band.
    if (m_buildLevel != m_wantedLevel) m_bandPixels = kFirstBandPixels;
    m_buildLevel = m_wantedLevel;
    m_nextRow = 0;
    m_buildingNow = true;
    m_stale = false;
    m_timer.start(0);
}

void CanvasComposer::composeBand() {
    if (!m_buildingNow) return;
    QElapsedTimer clock;
    clock.start();
    const int rows =
        std::clamp(static_cast<int>(m_bandPixels / m_building.width()), 1, m_building.height() - m_nextRow);
    try {
        RenderCanvas canvas(QSize(m_building.width(), rows));
        canvas.translate(-m_region.left(), -(m_region.top() + m_nextRow));
        canvas.scale(m_buildLevel, m_buildLevel);
        m_renderer.paint(canvas);
        QImage band = canvas.finish();
        DocumentColor::of(m_renderer.session().document())->toDisplay(band);
        const auto bytes = static_cast<std::size_t>(m_building.width()) * 4;
        for (int y = 0; y < rows; ++y)
            std::memcpy(m_building.scanLine(m_nextRow + y), band.constScanLine(y), bytes);
    } catch (const std::bad_alloc&) {
        m_buildingNow = false;
        return;
    } catch (...) {
        // A timer's slot must not pass it on; what is shown stays until the content changes.
        m_buildingNow = false;
        emit failed(failureMessage(std::current_exception()));
        return;
    }
    m_nextRow += rows;
    const double elapsed = std::max(0.5, static_cast<double>(clock.nsecsElapsed()) / 1e6);
    const double pixels = static_cast<double>(rows) * m_building.width();
    m_bandPixels = std::clamp(pixels * std::min(kBandBudgetMs / elapsed, 2.0), 4096.0, 16.0 * 1024 * 1024);

    if (m_nextRow >= m_building.height()) {
        finishPicture();
        return;
    }
    if (m_shown.isNull()) emit updated();
    m_timer.start(m_renderer.stats().pendingLayers > 0 ? kPendingPauseMs : 0);
}

void CanvasComposer::finishPicture() {
    m_buildingNow = false;
    if (m_patching) {
        m_patching = false;
        const auto bytes = static_cast<std::size_t>(m_region.width()) * 4;
        for (int y = 0; y < m_region.height(); ++y) {
            std::memcpy(m_shown.scanLine(m_region.top() + y) + static_cast<std::size_t>(m_region.left()) * 4,
                        m_building.constScanLine(y), bytes);
        }
        m_building = QImage();
    } else {
        std::swap(m_shown, m_building);
        m_shownLevel = m_buildLevel;
    }
    // Shown, but not current: the missing layers' decodes will change the content again.
    m_incomplete = m_renderer.stats().pendingLayers > 0;
    emit updated();
    if (m_stale || m_wantedLevel != m_shownLevel) start();
}

}  // namespace tessaly
