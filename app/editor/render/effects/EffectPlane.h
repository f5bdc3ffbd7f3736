#pragma once

#include <cstddef>
#include <vector>

#include <QColor>
#include <QImage>

namespace tessaly {

// Levels from 0 to 1 over the device pixels an effect is computed on: a shape's coverage, a
// shadow's strength.
struct EffectPlane {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    EffectPlane() = default;
    EffectPlane(int width, int height, float fill = 0.f);

    float* row(int y) { return values.data() + static_cast<std::size_t>(y) * width; }
    const float* row(int y) const { return values.data() + static_cast<std::size_t>(y) * width; }
};

// The alpha of a premultiplied picture.
EffectPlane alphaPlane(const QImage& picture);

// 1 - each level.
EffectPlane inverted(const EffectPlane& plane);

// Moved by whole pixels (right and down); what comes in from beyond the edges is `outside`.
EffectPlane shifted(const EffectPlane& plane, int dx, int dy, float outside);

// A Gaussian blur of standard deviation `sigma` pixels, made of three box blurs in each
// direction; beyond the edges the edge levels continue.
void blur(EffectPlane& plane, double sigma);

// The standard deviation of the blur that Photoshop's effects draw for a size in pixels: the
// size spans the Gaussian's width at half its height.
double effectSigma(double size);

// Each pixel's distance from its centre to the edge of the shape (levels of at least one half
// are inside; the antialiased edge pixels place the edge within their pixel); 0 inside.
EffectPlane distanceOutside(const EffectPlane& shape);

// The shape grown by `radius` pixels, with an antialiased edge; the shape itself below half a pixel.
EffectPlane dilated(const EffectPlane& shape, double radius);

// A picture of `color` whose alpha is each level times the colour's alpha.
QImage coloredPicture(const EffectPlane& levels, QColor color);

}  // namespace tessaly
