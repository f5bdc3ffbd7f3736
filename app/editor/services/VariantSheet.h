#pragma once

#include <span>
#include <vector>

#include <QFuture>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include "editor/model/LayerEditMap.h"

class QPainter;

namespace tessaly {

class EditorSession;

// One group's rendering at a small size, with what its export would warn about.
struct VariantPreview {
    // Premultiplied ARGB at the asked size; null when rendering failed.
    QImage picture;
    // The export's text warnings (characters a fallback family draws, overflowing text), then
    // the failure when there is one.
    std::vector<QString> warnings;
    bool failed = false;
};

// The size a document of `document` pixels is shown at inside a `box`: aspect kept, at least
// one pixel on each side; empty when the document is.
QSize fittedPreviewSize(QSize document, QSize box);

// The session's document with `edits` at `size`, with the export's warnings for them. Painted
// on the session's thread at twice the size where that is below the document's own, then
// reduced on a worker, so thin strokes and photos stay smooth. Never fails: a failure is
// reported in the preview. Cancelled when the session goes first.
QFuture<VariantPreview> renderVariantPreview(EditorSession& session, LayerEditMap edits, QSize size);

// Marks a preview drawn at `picture`: an orange "!" in its top right corner when it has
// warnings, a red frame when it failed; both `markScale` times their size on a sheet, for a
// picture that is shown reduced.
void paintPreviewMarks(QPainter& painter, const QRect& picture, const VariantPreview& preview,
                       double markScale = 1.0);

// One tile of a contact sheet.
struct ContactSheetTile {
    QString name;
    VariantPreview preview;
};

struct ContactSheetLayout {
    // Tiles per row, at least one.
    int columns = 1;
    // The sheet's width in pixels; the tiles share what the margins leave.
    int width = 1600;
};

// The width each picture of a sheet gets: the sheet's width less its margins and gaps, shared
// by the columns; at least one pixel.
int contactSheetTileWidth(const ContactSheetLayout& layout);

// A sheet for review on white: the pictures in rows over a checkerboard where they are
// transparent, each named below; a warned tile gets an orange mark and the number of warnings,
// a failed one a red frame and "渲染失败". Every picture should have the same size. Throws
// std::bad_alloc when the sheet cannot be allocated.
QImage composeContactSheet(std::span<const ContactSheetTile> tiles, const ContactSheetLayout& layout);

}  // namespace tessaly
