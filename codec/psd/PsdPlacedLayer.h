#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "primitives/PsBytes.h"
#include "primitives/PsDescriptor.h"
#include "psd/PsdDocument.h"

namespace tessaly {

struct PsdPoint {
    double x = 0;
    double y = 0;
    bool operator==(const PsdPoint&) const = default;
};

// Top-left, top-right, bottom-right, bottom-left: where the corners of the placed contents land
// in the document.
using PsdQuad = std::array<PsdPoint, 4>;

// The warp of a placed layer, in the contents' own pixels, or of a text layer. Only a custom warp
// stores its mesh: uOrder x vOrder Bezier control points, row by row; named warps (arc, flag, ...)
// keep their style, bend and distortions only.
struct PsdPlacedWarp {
    std::string style;
    // Bend, horizontal and vertical distortion ("warpPerspective", "warpPerspectiveOther"), in
    // percent from -100 to 100.
    double value = 0;
    double horizontalDistortion = 0;
    double verticalDistortion = 0;
    // "warpRotate" of "Vrtc": the style bends along the vertical axis.
    bool vertical = false;
    // left, top, right, bottom of the warped area.
    std::array<double, 4> bounds{};
    int uOrder = 4;
    int vOrder = 4;
    std::vector<PsdPoint> mesh;

    // A mesh that changes nothing, or a named style with no bend.
    bool isIdentity() const;
    bool operator==(const PsdPlacedWarp&) const = default;
};

// The warp a "warp" descriptor holds (a smart object's, or a type tool's).
PsdPlacedWarp decodePsdWarp(const PsDescriptor& warp);

// What a smart object's "SoLd" (or the older "PlLd") block says of its placement.
struct PsdPlacedLayer {
    // The linked or embedded file's unique id, as "lnk2"/"lnk3"/"lnkE" entries name it.
    std::string uniqueId;
    // "Trnf": the affine placement.
    PsdQuad corners{};
    // "nonAffineTransform": the perspective placement, when it differs from `corners`.
    std::optional<PsdQuad> perspectiveCorners;
    // "Sz  ": the contents' size; without one, the warp bounds'.
    double width = 0;
    double height = 0;
    std::optional<PsdPlacedWarp> warp;

    // The corners the contents are drawn to.
    const PsdQuad& placement() const { return perspectiveCorners ? *perspectiveCorners : corners; }
    bool isWarped() const { return warp && !warp->isIdentity(); }
    // Whether the corners drawn to are no parallelogram, so no affine transform reaches them.
    bool isPerspective() const;
};

// The largest coordinate or size, in pixels of either sign, a placement may hold and still be
// drawn: far beyond any document (a PSB edge is at most 300000 pixels), far within what the
// pixel arithmetic of drawing it holds.
inline constexpr double kMaxPlacedCoordinate = 1e7;

// Whether every corner, the size, the warp's bounds and its mesh are finite numbers of at most
// kMaxPlacedCoordinate: what a picture can be placed into.
bool isDrawablePlacement(const PsdPlacedLayer& placed);

// The placement after new contents are placed: the new file's id and size, the corners where
// the new contents land and the warp re-expressed over them.
struct PsdPlacedUpdate {
    std::string uniqueId;
    double width = 0;
    double height = 0;
    PsdQuad corners{};
    std::optional<PsdQuad> perspectiveCorners;
    std::optional<PsdPlacedWarp> warp;
};

// The layer's placement from its last "SoLd" (or "SoLE"), else its last "PlLd"; nothing when it
// has neither. Throws PsFormatException for a block that does not decode; offsets count from the
// block's data.
std::optional<PsdPlacedLayer> decodePsdPlacedLayer(const PsdLayer& layer);
// As decodePsdPlacedLayer, but nothing for a block that does not decode.
std::optional<PsdPlacedLayer> tryDecodePsdPlacedLayer(const PsdLayer& layer);

// The block's data with the update written into it and the type set to raster; every other value
// is kept as it was.
PsBytes encodePsdSmartObjectData(const PsBytes& soLd, const PsdPlacedUpdate& update);
PsBytes encodePsdPlacedLayerData(const PsBytes& plLd, const PsdPlacedUpdate& update);

}  // namespace tessaly
