#pragma once

#include <functional>
#include <vector>

#include <QImage>
#include <QSize>
#include <QString>

#include "primitives/PsBytes.h"

namespace tessaly {

class EditorSession;
class LayerEditMap;
struct LayerEdit;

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
};

// The renderings the pixel-updating mode needs; each returns a picture of exactly `size`.
struct EditedPixelRenderers {
    // The whole document with the group's edits.
    std::function<QImage(const LayerEditMap& edits, QSize size)> document;
    // One edit's content alone, its target rectangle scaled onto the whole picture.
    std::function<QImage(const LayerEdit& edit, QSize size)> edit;
};

// The bytes of an edited copy of the session's file. In `editableDataOnly` mode the new type
// tools are spliced into the file as read, falling back to encoding the whole document with a
// warning. Throws PngExportException "写入 PSD 失败：…" when the document cannot be encoded,
// and for `updatePixels` on a document that is not 8-bit RGB. `renderers` is used only in
// `updatePixels` mode.
PsdWriteResult buildEditedPsd(const LayerEditMap& edits, PsdSaveMode mode, const EditorSession& session,
                              const EditedPixelRenderers& renderers = {});

}  // namespace tessaly
