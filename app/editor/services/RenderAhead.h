#pragma once

#include <functional>
#include <vector>

#include <QFuture>
#include <QObject>

#include "editor/model/LayerEditMap.h"
#include "editor/services/ExportScale.h"
#include "editor/services/ImageFormat.h"

namespace tessaly {

using RenderImages = std::function<QFuture<std::vector<EncodedImage>>(
    const LayerEditMap& edits, const ExportScale& scale, const std::vector<ImageFormat>& formats)>;

// One picture a batch will ask for: a group's edits at one of the sizes.
struct ExpectedRender {
    LayerEditMap edits;
    ExportScale scale;
};

// `render` made to start the picture the batch will ask for next as soon as the one it asked
// for is done, on `context`'s thread: a batch writes each group's files before it asks for the
// next picture, so painting and encoding would otherwise wait for the disk. `expected` lists the
// pictures in the order the batch asks for them; a request is matched to the first one at or
// after the last request with the same edits (the same shared edit objects) and scale. The
// picture made ahead is used when its formats include the ones asked for, else dropped, and so
// is a request that matches nothing rendered as asked. The results are those of `render` alone.
RenderImages renderingAhead(RenderImages render, std::vector<ExpectedRender> expected, QObject* context);

}  // namespace tessaly
