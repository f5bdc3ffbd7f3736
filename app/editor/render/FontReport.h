#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <QString>
#include <QStringList>

#include "editor/model/LayerEditMap.h"

namespace tessaly {

struct LayerNode;

// How a font name is drawn on this machine.
struct FontAvailability {
    // The name as the document or the user gives it.
    QString requestedName;
    // The family the name stands for.
    QString family;
    // The installed family that draws it.
    QString drawnFamily;
    // False when another family draws it: the name is unknown, or its family is not installed.
    bool installed = false;
};

FontAvailability fontAvailability(const std::optional<QString>& fontName);
// A family named by the user (a style override) rather than a PostScript name.
FontAvailability familyAvailability(const QString& family);

struct FontUser {
    std::int64_t index = 0;
    QString name;
};

// One font the document's text layers use, with the layers in file order.
struct DocumentFont {
    FontAvailability availability;
    std::vector<FontUser> layers;
};

// Every font of every style run of the text layers under `roots`, ordered by name.
std::vector<DocumentFont> documentFonts(std::span<const LayerNode> roots);

// The fonts the layer's style runs name, each once, in the order they first appear.
QStringList layerFontNames(const LayerNode& node);

// One warning for a batch whose edited text layers are drawn by other fonts than they name,
// listing each such font once with its layers; none when every font is installed.
std::optional<QString> substitutedFontWarning(std::span<const LayerNode> roots,
                                              std::span<const LayerEditMap> groups);

}  // namespace tessaly
