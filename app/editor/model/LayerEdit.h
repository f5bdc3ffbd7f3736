#pragma once

#include <optional>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "editor/model/TextFrame.h"
#include "editor/model/TextStyleOverrides.h"
#include "psd/text/PsdTextContent.h"

namespace tessaly {

// How a replacement picture is fitted into the edit's target rectangle.
enum class ImageFit { fill, contain, cover, fitWidth, fitHeight, none };

enum class ImageAlignment {
    topLeft,
    topCenter,
    topRight,
    centerLeft,
    center,
    centerRight,
    bottomLeft,
    bottomCenter,
    bottomRight
};

// Where the fitted picture sits: x and y from -1 (left, top) to +1 (right, bottom).
QPointF imageAlignmentFactors(ImageAlignment alignment);

// The replacement content for one layer. Edits are mutable: the dialogs change their fields in
// place and then tell the session. Not copyable, so a picture never gets a second owner.
struct LayerEdit {
    virtual ~LayerEdit() = default;
    LayerEdit(const LayerEdit&) = delete;
    LayerEdit& operator=(const LayerEdit&) = delete;

    // Releases what the edit owns; nothing for text.
    virtual void dispose() {}

    // Document pixels; set at creation to the layer's bounds.
    QRectF targetRect;
    bool clipToTarget = false;

protected:
    LayerEdit(QRectF rect, bool clip) : targetRect(rect), clipToTarget(clip) {}
};

struct TextLayerEdit final : LayerEdit {
    explicit TextLayerEdit(QRectF rect) : LayerEdit(rect, false) {}

    // Lines separated by "\n".
    QString text;
    // The layer's own text when the edit was made, line breaks normalised; empty when unreadable.
    QString layerText;
    // The style at the layer's first character, when its type tool decodes.
    std::optional<PsdTextStyle> layerStyle;
    PsdTextJustification layerJustification = PsdTextJustification::left;
    // Where the layer's type tool puts its text; none for legacy and vertical text.
    std::optional<TextFrame> layerFrame;
    TextStyleOverrides overrides;
};

struct ImageLayerEdit final : LayerEdit {
    explicit ImageLayerEdit(QRectF rect) : LayerEdit(rect, true) {}

    void dispose() override { image = QImage(); }

    // Owned by this edit alone.
    QImage image;
    // The picked file's base name, shown in labels.
    QString sourceName;
    ImageFit fit = ImageFit::fill;
    ImageAlignment alignment = ImageAlignment::center;
    double opacity = 1.0;
};

}  // namespace tessaly
