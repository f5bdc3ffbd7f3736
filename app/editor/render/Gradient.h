#pragma once

#include <optional>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include "primitives/PsDescriptor.h"

namespace tessaly {

enum class GradientShape { linear, radial, angle, reflected, diamond };

// A gradient of fill layers, overlays and strokes, laid over a box in document pixels.
struct Gradient {
    GradientShape shape = GradientShape::linear;
    // Premultiplied colours from the start of the gradient to its end, evenly sampled.
    std::vector<QRgb> ramp;
    QPointF centre;
    QPointF direction;
    double halfLength = 1;
};

// The gradient of settings that hold "Grad" with its form, type, angle, scale, reverse and
// offset keys, spanning `box`; nothing for noise gradients and gradients without colours.
std::optional<Gradient> readGradient(const PsDescriptor& settings, const QRectF& box);

// Where a document point falls along the gradient, 0 to 1 before clamping.
double gradientPosition(const Gradient& gradient, QPointF point);

// The premultiplied colour at a position, clamped to the ends.
QRgb gradientColor(const Gradient& gradient, double position);

// Paints the gradient over the whole picture; `toPicture` maps document pixels onto it.
void drawGradient(QImage& picture, const QTransform& toPicture, const Gradient& gradient);

}  // namespace tessaly
