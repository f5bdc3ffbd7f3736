#include "editor/services/PngSessionExport.h"

#include <exception>
#include <utility>

#include <QColor>
#include <QImage>
#include <QSize>

#include "editor/session/EditorSession.h"
#include "editor/render/CompositionRenderer.h"
#include "editor/render/RenderCanvas.h"
#include "editor/services/PngEncoder.h"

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

QImage renderPicture(CompositionRenderer& renderer, QSize size, double scale, PngBackground background) {
    RenderCanvas canvas(size);
    canvas.scale(scale, scale);
    renderer.paint(canvas);
    // The background goes under the finished document, as Photoshop flattens: painted first,
    // it would be the backdrop of every layer, and screen or dodge layers would vanish in white.
    if (const std::optional<QRgb> fill = pngBackgroundFill(background)) {
        canvas.fillBehind(QRectF(QPointF(0, 0), renderer.session().documentSize()), QColor::fromRgba(*fill));
    }
    return canvas.finish();
}

}  // namespace

QFuture<PsBytes> renderSessionPng(EditorSession& session, double scale, PngBackground background,
                                  std::optional<LayerEditMap> edits) {
    QSize size;
    try {
        const PsdDocument& document = session.document();
        size = QSize(pngScaledEdge(document.width, scale), pngScaledEdge(document.height, scale));
    } catch (...) {
        return QtFuture::makeExceptionalFuture<PsBytes>(std::current_exception());
    }
    CompositionRenderer renderer(session, std::move(edits));
    return renderer.prepareAll()
        .then(&session,
              [renderer, size, scale, background]() mutable {
                  return reportingFailures([&] { return renderPicture(renderer, size, scale, background); });
              })
        .then(QtFuture::Launch::Async,
              [](QImage picture) { return reportingFailures([&] { return encodePng(picture); }); });
}

}  // namespace tessaly
