#pragma once

#include <QRgb>

#include "editor/render/BlendMode.h"

namespace tessaly {

// Composites `count` premultiplied ARGB32 source pixels, each weighted by `alpha` (0 to 1),
// onto the premultiplied backdrop pixels in place, with the W3C general formula:
// co = cs (1 - ab) + cb (1 - as) + as ab B(Cb, Cs), ao = as + ab (1 - as), rounded to nearest.
using BlendRowFunction = void (*)(QRgb* backdrop, const QRgb* source, int count, float alpha);

// The row function of a mode, chosen once per layer so no call per pixel is virtual. Clipped to
// the backdrop, the source shows only where the backdrop does and the backdrop keeps its alpha:
// co = cb (1 - as) + as ab B(Cb, Cs), ao = ab (how a clipping group composes its clipped layers).
BlendRowFunction blendRowFunction(BlendMode mode, bool clipToBackdrop = false);

// Photoshop's gamma for blending text colours (see TextGamma.h).
constexpr double kTextGamma = 1.45;

// Normal mode with the colours mixed as powers of the text gamma: how Photoshop can composite
// type layers. Alphas combine as in normal mode.
BlendRowFunction textGammaRowFunction(bool clipToBackdrop = false);

}  // namespace tessaly
