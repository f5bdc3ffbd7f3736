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
    // The picture's pixels, written through this pointer only: a PNG stream shares them, and a
    // write through the QImage would detach it from what the stream reads.
    uchar* pixels = nullptr;
    // The rows being painted, with their margins, while the picture is painted in bands.
    QImage band;
    int nextRow = 0;
    QPromise<QImage> promise;
    // When set, the counts of the last band, with the most pictures any band missed.
    std::shared_ptr<CompositionStats> stats;
    // The picture starts transparent: a whole paint need not clear it.
    bool transparent = false;
    // When set, encodes the rows as they are painted.
    std::shared_ptr<PngRowStream> png;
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
    const qsizetype bytesPerLine = job.picture.bytesPerLine();
    uchar* target = whole ? job.pixels : job.band.bits();
    if (job.backdrop) {
        std::memcpy(target, job.backdrop->picture.constScanLine(top), bytesPerLine * (bottom - top));
    } else if (!job.transparent) {
        std::memset(target, 0, bytesPerLine * (bottom - top));
    }
    RenderCanvas canvas(
        QImage(target, job.picture.width(), bottom - top, bytesPerLine, QImage::Format_ARGB32_Premultiplied));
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
    if (!job.below) {
        QImage painted(target, job.picture.width(), bottom - top, bytesPerLine,
                       QImage::Format_ARGB32_Premultiplied);
        DocumentColor::of(job.renderer.session().document())->toDisplay(painted);
    }
    if (!whole) {
        std::memcpy(job.pixels + bytesPerLine * job.nextRow, job.band.constScanLine(job.nextRow - top),
                    bytesPerLine * rows);
    }
    job.nextRow += rows;
    if (job.png) job.png->rowsPainted(job.nextRow);
}

// Allocates the picture (or takes the one given) and starts its PNG stream when asked for one.
void preparePicture(BandedPicture& job, QSize size, bool streamPng) {
    if (job.picture.isNull()) job.picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (job.picture.isNull()) throw std::bad_alloc();
    job.pixels = job.picture.bits();
    if (streamPng) job.png = std::make_shared<PngRowStream>(job.picture);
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

// The picture, with its PNG encoded beside the painting when `streamPng`.
QFuture<PaintedPicture> paintInBands(BandedPicture&& start, QSize size, bool streamPng = false) {
    EditorSession& session = start.renderer.session();
    auto job = std::make_shared<BandedPicture>(std::move(start));
    QFuture<QImage> future = job->promise.future();
    job->promise.start();
    const bool allocated =
        succeeded(*job, [&job, size, streamPng] { preparePicture(*job, size, streamPng); });
    std::shared_ptr<PngRowStream> png = job->png;
    if (allocated) continueBands(std::move(job), &session);
    if (!png)
        return future.then([](QImage picture) { return PaintedPicture{std::move(picture), std::nullopt}; });
    return future
        .then([png](QImage picture) {
            return png->finished().then([picture](PsBytes bytes) {
                return PaintedPicture{picture, std::move(bytes)};
            });
        })
        .unwrap();
}

// The layers below the edits' first change come from the session's backdrop at this size and
// scale, composed first (in bands as well) and kept when there is none that serves.
QFuture<PaintedPicture> paintPicture(const CompositionRenderer& renderer, QSize size, double scale,
                                     PngBackground background, bool streamPng) {
    EditorSession& session = renderer.session();
    const std::int64_t cut = renderer.firstChange();
    const QTransform transform = QTransform::fromScale(scale, scale);
    std::vector<bool> shown = renderer.documentVisibility();
    if (std::shared_ptr<const Backdrop> backdrop =
            BackdropCache::of(session).find(size, transform, shown, cut))
        return paintInBands({renderer, scale, background, std::nullopt, std::move(backdrop)}, size,
                            streamPng);
    // Without edits the backdrop would be the whole picture, kept for nothing but another
    // unchanged paint (a single render); with a change in the bottom layer it would be empty.
    if (cut == 0 || !renderer.edits().changesAnything())
        return paintInBands({renderer, scale, background, std::nullopt, nullptr}, size, streamPng);
    auto stats = std::make_shared<CompositionStats>();
    return paintInBands({renderer, scale, std::nullopt, cut, nullptr, {}, nullptr, {}, 0, {}, stats}, size)
        .then(&session,
              [renderer, size, scale, background, transform, shown = std::move(shown), cut, stats,
               streamPng](PaintedPicture below) {
                  EditorSession& session = renderer.session();
                  auto backdrop = std::make_shared<const Backdrop>(
                      Backdrop{size, transform, shown, cut, std::move(below.picture), *stats});
                  // A picture still decoding would be missing from every paint that reuses it.
                  if (stats->pendingLayers == 0) BackdropCache::of(session).store(backdrop);
                  return paintInBands({renderer, scale, background, std::nullopt, std::move(backdrop)}, size,
                                      streamPng);
              })
        .unwrap();
}

QFuture<PaintedPicture> renderPainted(EditorSession& session, double scale, PngBackground background,
                                      std::optional<LayerEditMap> edits, bool streamPng) {
    QSize size;
    try {
        const PsdDocument& document = session.document();
        size = QSize(pngScaledEdge(document.width, scale), pngScaledEdge(document.height, scale));
    } catch (...) {
        return QtFuture::makeExceptionalFuture<PaintedPicture>(std::current_exception());
    }
    CompositionRenderer renderer(session, std::move(edits));
    return renderer.prepareAll()
        .then(&session, [renderer, size, scale, background,
                         streamPng] { return paintPicture(renderer, size, scale, background, streamPng); })
        .unwrap();
}

}  // namespace

QFuture<QImage> renderSessionPicture(EditorSession& session, double scale, PngBackground background,
                                     std::optional<LayerEditMap> edits) {
    return renderPainted(session, scale, background, std::move(edits), false)
        .then([](PaintedPicture painted) { return std::move(painted.picture); });
}

QFuture<PaintedPicture> renderSessionPictureAndPng(EditorSession& session, double scale,
                                                   PngBackground background,
                                                   std::optional<LayerEditMap> edits) {
    return renderPainted(session, scale, background, std::move(edits), true).then([](PaintedPicture painted) {
        return reportingFailures([&] {
            // A stream that failed has already failed this future; every other path has the bytes.
            if (!painted.png) throw std::logic_error("the PNG stream gave no bytes");
            return painted;
        });
    });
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
        preparePicture(job, size, false);
        job.transparent = true;
        paintBand(job, size.height());
        return encodePng(job.picture);
    });
}

QFuture<PsBytes> renderSessionPng(EditorSession& session, double scale, PngBackground background,
                                  std::optional<LayerEditMap> edits) {
    return renderSessionPictureAndPng(session, scale, background, std::move(edits))
        .then([](PaintedPicture painted) { return std::move(*painted.png); });
}

}  // namespace tessaly
