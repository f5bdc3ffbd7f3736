#include "editor/services/PngSessionExport.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include <QColor>
#include <QImage>
#include <QPromise>
#include <QSize>
#include <QThreadPool>
#include <QTimer>

#include "editor/color/DocumentColor.h"
#include "editor/psd/BackgroundWorkers.h"
#include "editor/psd/PictureMemory.h"
#include "editor/render/BackdropCache.h"
#include "editor/render/CompositionRenderer.h"
#include "editor/render/LayerPictureStream.h"
#include "editor/render/RenderCanvas.h"
#include "editor/services/PngEncoder.h"
#include "editor/session/EditorSession.h"

namespace tessaly {

namespace {

// Runs `step`; an error that is not a PngExportException yet becomes one, with the original
// as its cause.
template <class Step>
auto reportingFailures(Step&& step) {
    try {
        return step();
    } catch (const PngExportException&) {
        throw;
    } catch (const std::exception& e) {
        throw PngExportException(QStringLiteral("PNG 渲染失败：") + QString::fromUtf8(e.what()),
                                 std::current_exception());
    }
}

// A band leaves the session's thread free within a frame or so, so a window keeps painting and
// taking input while a large document is exported. Its size depends on the picture alone: text
// drawn across a band's edge can differ by a level in a pixel, so bands sized by the time they
// took made the same export give different bytes from run to run.
constexpr double kBandPixels = 256.0 * 1024;

// The picture painted in horizontal bands, one per turn of the session thread's event loop:
// the whole document, or only what lies below `below` (a backdrop, without the background), or
// the rest over `backdrop`.
struct BandedPicture {
    CompositionRenderer renderer;
    double scale;
    std::optional<PngBackground> background;
    std::optional<std::int64_t> below;
    std::shared_ptr<const Backdrop> backdrop;
    QImage picture;
    // The rows being painted, with their margins, while the picture is painted in bands.
    QImage band;
    int nextRow = 0;
    QPromise<QImage> promise;
    // When set, the counts of the last band, with the most pictures any band missed.
    std::shared_ptr<CompositionStats> stats;
    // The picture starts transparent: a whole paint need not clear it.
    bool transparent = false;
};

// Antialiased text drawn across the top edge of a canvas comes out a level or two off in the
// canvas's first rows, so a band is painted with this many rows more at each end, which are
// dropped: banded, the picture has the pixels of a single paint.
constexpr int kBandMargin = 4;

// Paints rows [nextRow, nextRow + rows) of the picture. The band's canvas starts as the
// backdrop's rows or transparent; the whole picture is painted in place.
void paintBand(BandedPicture& job, int rows) {
    const int height = job.picture.height();
    const int top = std::max(0, job.nextRow - kBandMargin);
    const int bottom = std::min(height, job.nextRow + rows + kBandMargin);
    const bool whole = top == 0 && bottom == height;
    if (!whole && (job.band.height() != bottom - top || job.band.width() != job.picture.width())) {
        job.band = QImage(job.picture.width(), bottom - top, QImage::Format_ARGB32_Premultiplied);
        if (job.band.isNull()) throw std::bad_alloc();
    }
    QImage& target = whole ? job.picture : job.band;
    const qsizetype bytesPerLine = target.bytesPerLine();
    if (job.backdrop) {
        std::memcpy(target.bits(), job.backdrop->picture.constScanLine(top), bytesPerLine * (bottom - top));
    } else if (!job.transparent) {
        std::memset(target.bits(), 0, bytesPerLine * (bottom - top));
    }
    RenderCanvas canvas(QImage(target.bits(), target.width(), bottom - top, bytesPerLine,
                               QImage::Format_ARGB32_Premultiplied));
    canvas.translate(0, -top);
    canvas.scale(job.scale, job.scale);
    if (job.below) {
        job.renderer.paintBelow(canvas, *job.below);
    } else if (job.backdrop) {
        job.renderer.paintFrom(canvas, job.backdrop->cut);
    } else {
        job.renderer.paint(canvas);
    }
    if (job.stats) {
        const int pending = std::max(job.stats->pendingLayers, job.renderer.stats().pendingLayers);
        *job.stats = job.renderer.stats();
        job.stats->pendingLayers = pending;
    }
    // The background goes under the finished document, as Photoshop flattens: painted first,
    // it would be the backdrop of every layer, and screen or dodge layers would vanish in white.
    if (const std::optional<QRgb> fill = job.background ? pngBackgroundFill(*job.background) : std::nullopt) {
        canvas.fillBehind(QRectF(QPointF(0, 0), job.renderer.session().documentSize()),
                          QColor::fromRgba(*fill));
    }
    canvas.finish();
    // A backdrop stays in the document's colours for the paints composed over it.
    if (!job.below) DocumentColor::of(job.renderer.session().document())->toDisplay(target);
    if (!whole) {
        std::memcpy(job.picture.scanLine(job.nextRow), job.band.constScanLine(job.nextRow - top),
                    bytesPerLine * rows);
    }
    job.nextRow += rows;
}

// Runs `step` of the picture; a failure, worded as reportingFailures does, ends the picture's
// promise and gives false.
template <class Step>
bool succeeded(BandedPicture& job, Step&& step) {
    try {
        reportingFailures(step);
        return true;
    } catch (...) {
        job.promise.setException(std::current_exception());
        job.promise.finish();
        return false;
    }
}

// Paints the next band and schedules the one after on `context`'s thread, or finishes the
// promise. Dropping the scheduled call (the context went) cancels the picture.
void continueBands(std::shared_ptr<BandedPicture> job, QObject* context) {
    const bool painted = succeeded(*job, [&job] {
        const int rows = std::clamp(static_cast<int>(kBandPixels / job->picture.width()), 1,
                                    job->picture.height() - job->nextRow);
        paintBand(*job, rows);
    });
    if (!painted) return;
    if (job->nextRow >= job->picture.height()) {
        job->promise.addResult(std::move(job->picture));
        job->promise.finish();
        return;
    }
    QTimer::singleShot(0, context,
                       [job = std::move(job), context]() mutable { continueBands(std::move(job), context); });
}

QFuture<QImage> paintInBands(BandedPicture&& start, QSize size) {
    EditorSession& session = start.renderer.session();
    auto job = std::make_shared<BandedPicture>(std::move(start));
    QFuture<QImage> future = job->promise.future();
    job->promise.start();
    const bool allocated = succeeded(*job, [&job, size] {
        job->picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
        if (job->picture.isNull()) throw std::bad_alloc();
    });
    if (allocated) continueBands(std::move(job), &session);
    return future;
}

// The layers below the edits' first change come from the session's backdrop at this size and
// scale, composed first (in bands as well) and kept when there is none that serves.
QFuture<QImage> paintPicture(const CompositionRenderer& renderer, QSize size, double scale,
                             PngBackground background) {
    EditorSession& session = renderer.session();
    const std::int64_t cut = renderer.firstChange();
    const QTransform transform = QTransform::fromScale(scale, scale);
    std::vector<bool> shown = renderer.documentVisibility();
    if (std::shared_ptr<const Backdrop> backdrop =
            BackdropCache::of(session).find(size, transform, shown, cut))
        return paintInBands({renderer, scale, background, std::nullopt, std::move(backdrop)}, size);
    // Without edits the backdrop would be the whole picture, kept for nothing but another
    // unchanged paint (a single render); with a change in the bottom layer it would be empty.
    if (cut == 0 || !renderer.edits().changesAnything())
        return paintInBands({renderer, scale, background, std::nullopt, nullptr}, size);
    auto stats = std::make_shared<CompositionStats>();
    return paintInBands({renderer, scale, std::nullopt, cut, nullptr, {}, {}, 0, {}, stats}, size)
        .then(&session,
              [renderer, size, scale, background, transform, shown = std::move(shown), cut,
               stats](QImage picture) {
                  EditorSession& session = renderer.session();
                  auto backdrop = std::make_shared<const Backdrop>(
                      Backdrop{size, transform, shown, cut, std::move(picture), *stats});
                  // A picture still decoding would be missing from every paint that reuses it.
                  if (stats->pendingLayers == 0) BackdropCache::of(session).store(backdrop);
                  return paintInBands({renderer, scale, background, std::nullopt, std::move(backdrop)}, size);
              })
        .unwrap();
}

}  // namespace

QFuture<QImage> renderSessionPicture(EditorSession& session, double scale, PngBackground background,
                                     std::optional<LayerEditMap> edits) {
    QSize size;
    try {
        const PsdDocument& document = session.document();
        size = QSize(pngScaledEdge(document.width, scale), pngScaledEdge(document.height, scale));
    } catch (...) {
        return QtFuture::makeExceptionalFuture<QImage>(std::current_exception());
    }
    CompositionRenderer renderer(session, std::move(edits));
    return renderer.prepareAll()
        .then(&session,
              [renderer, size, scale, background] { return paintPicture(renderer, size, scale, background); })
        .unwrap();
}

PsBytes renderSessionPngOnce(EditorSession& session, double scale, PngBackground background,
                             std::optional<LayerEditMap> edits) {
    return reportingFailures([&] {
        const PsdDocument& document = session.document();
        const QSize size(pngScaledEdge(document.width, scale), pngScaledEdge(document.height, scale));
        CompositionRenderer renderer(session, std::move(edits));
        std::vector<LayerPictureStream::Layer> order;
        for (const LayerNode* node : renderer.picturedNodes()) order.emplace_back(node->index, node->layer);
        // One decode per worker and one more waiting keep the workers busy while the paint draws.
        const int ahead = 2 * std::max(1, backgroundWorkers()->maxThreadCount());
        LayerPictureStream stream(session.sharedDocument(), std::move(order), ahead);
        renderer.setPictureStream(&stream);
        BandedPicture job{renderer, scale, background, std::nullopt, nullptr};
        job.picture = newTransparentPicture(size.width(), size.height());
        if (job.picture.isNull()) throw std::bad_alloc();
        job.transparent = true;
        paintBand(job, size.height());
        return encodePng(job.picture);
    });
}

QFuture<PsBytes> renderSessionPng(EditorSession& session, double scale, PngBackground background,
                                  std::optional<LayerEditMap> edits) {
    return renderSessionPicture(session, scale, background, std::move(edits))
        .then(QtFuture::Launch::Async,
              [](QImage picture) { return reportingFailures([&] { return encodePng(picture); }); });
}

}  // namespace tessaly
