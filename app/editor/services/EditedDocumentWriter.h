#pragma once

#include <functional>
#include <vector>

#include <QImage>
#include <QSize>
#include <QString>

#include "editor/model/EditorErrors.h"
#include "editor/model/LayerNode.h"
#include "editor/services/EditedTextPixels.h"
#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

class LayerEditMap;
struct LayerEdit;
struct TextLayerEdit;

// What an edited copy is made from: the document as decoded, the file as read and the layer
// tree. Holds shared immutable data only, so a copy may be handed to a worker.
struct EditedDocumentSource {
    std::shared_ptr<const PsdDocument> document;
    PsBytes fileBytes;
    std::vector<LayerNode> roots;
};

// An edited PSD that could not be made; the message starts with "写入 PSD 失败：".
class PsdWriteException : public EditorException {
public:
    using EditorException::EditorException;
};

enum class PsdSaveMode {
    // Only the type tool data of text layers changes; the file's other bytes stay as they are.
    editableDataOnly,
    // Text as above, new pixels for replaced pictures and a new merged image; the whole file is
    // encoded anew.
    updatePixels
};

struct PsdWriteResult {
    PsBytes bytes;
    // In the order they arose; the caller prefixes each with the group's name.
    std::vector<QString> warnings;
    // The layer names of picture edits left out: only the pixel mode writes pictures.
    std::vector<QString> unwrittenPictureLayers;
};

// The renderings the pixel-updating mode needs; each returns a picture of exactly `size`.
struct EditedPixelRenderers {
    // The whole document with the group's edits.
    std::function<QImage(const LayerEditMap& edits, QSize size)> document;
    // One edit's content alone, its target rectangle scaled onto the whole picture.
    std::function<QImage(const LayerEdit& edit, QSize size)> edit;
    // A text edit's new layer pixels (renderTextLayerPixels); `updatePixels` mode writes them.
    std::function<TextLayerPixels(const TextLayerEdit& edit)> text;
};

// The size of the layer pixels that pixel mode writes for a picture edit: its target rectangle,
// rounded, 1 to 20000 pixels an edge.
QSize editedLayerPixelSize(const LayerEdit& edit);

// The bytes of an edited copy of the source's file. The new type tools, and a smart object's new
// contents with its rendered pixels, are spliced into the file as read; in `updatePixels` mode so
// are the edited layers' new pixels (a text layer's drawn text among them) and a new merged
// image. Where the file cannot be patched the whole document is encoded instead, with a warning.
// Throws PsdWriteException when the document cannot be encoded, and for `updatePixels` on a
// document that is not 8-bit RGB. `renderers` is used in `updatePixels` mode and, for the edit
// alone, for smart objects.
PsdWriteResult buildEditedPsd(const LayerEditMap& edits, PsdSaveMode mode, const EditedDocumentSource& source,
                              const EditedPixelRenderers& renderers = {});

}  // namespace tessaly
