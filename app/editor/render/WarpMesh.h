#pragma once

#include <functional>
#include <vector>

#include <QPainterPath>
#include <QPointF>

#include "psd/PsdPlacedLayer.h"

namespace tessaly {

// The 4 x 4 Bezier control points, row by row, of a named warp (arc, flag, twist...) with its bend
// and distortions over the warp's bounds, as Photoshop turns a named warp into a mesh you can edit;
// nothing for a custom warp or an unknown style. The shapes are drawn from each style's picture
// and description, not measured on Photoshop's own meshes.
std::vector<PsdPoint> namedWarpMesh(const PsdPlacedWarp& warp);

// The warp with a mesh to draw through: its own, or its named style's; nothing when it changes
// nothing or has neither a mesh nor a known style, or its bounds have no area.
std::optional<PsdPlacedWarp> drawableWarp(const PsdPlacedWarp& warp);

// Where `point` (within the warp's bounds) lands on the Bezier patch of a warp with a mesh.
QPointF warpPoint(const PsdPlacedWarp& warp, QPointF point);

// The path with every point moved by `map`: curves are flattened and straight edges cut into
// pieces no longer than `step`, so the path bends with the map.
QPainterPath mappedPath(const QPainterPath& path, const std::function<QPointF(QPointF)>& map, qreal step);

}  // namespace tessaly
