#include "editor/render/Gradient.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <QColor>

#include "editor/render/FillLayer.h"

namespace tessaly {

namespace {

double numberOr(const PsDescriptor& descriptor, std::string_view key, double fallback) {
    return descriptorNumber(descriptor, key).value_or(fallback);
}

int channel(double unit) {
    return static_cast<int>(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0));
}

// A colour-stop or transparency-stop ramp sampled at this many points.
constexpr int kRampSize = 1024;

struct Stop {
    double location = 0;  // 0 to 1
    double midpoint = 0.5;
    std::array<double, 4> value{};  // straight r, g, b in 0..1, or the opacity in [0]
};

std::vector<Stop> readStops(const PsDescriptor& gradient, std::string_view key, bool colours) {
    std::vector<Stop> stops;
    const auto* list = gradient.valueAs<PsListValue>(key);
    if (!list) return stops;
    for (const PsDescriptorValue& item : list->values) {
        const auto* object = item.as<PsObjectValue>();
        if (!object) continue;
        const PsDescriptor& d = object->descriptor;
        Stop stop;
        stop.location = std::clamp(numberOr(d, "Lctn", 0) / 4096.0, 0.0, 1.0);
        stop.midpoint = std::clamp(numberOr(d, "Mdpn", 50) / 100.0, 0.001, 0.999);
        if (colours) {
            QColor color = Qt::black;
            const auto* type = d.valueAs<PsEnumeratedValue>("Type");
            if (type && type->valueId == "BckC") color = Qt::white;
            if (const auto* c = d.valueAs<PsObjectValue>("Clr "); c && (!type || type->valueId == "UsrS")) {
                if (auto parsed = descriptorColor(c->descriptor)) color = *parsed;
            }
            stop.value = {color.redF(), color.greenF(), color.blueF(), 1.0};
        } else {
            stop.value[0] = std::clamp(numberOr(d, "Opct", 100) / 100.0, 0.0, 1.0);
        }
        stops.push_back(stop);
    }
    std::stable_sort(stops.begin(), stops.end(),
                     [](const Stop& a, const Stop& b) { return a.location < b.location; });
    return stops;
}

// Between two stops the position is bent so the midpoint lands half-way, then eased by the
// smoothness: at full smoothness half linear, half smoothstep, as Photoshop's ramps measure.
double interpolation(double u, double midpoint, double smoothness) {
    u = u < midpoint ? 0.5 * u / midpoint : 0.5 + 0.5 * (u - midpoint) / (1.0 - midpoint);
    const double eased = u * u * (3.0 - 2.0 * u);
    return u + smoothness * 0.5 * (eased - u);
}

std::array<double, 4> sampleStops(const std::vector<Stop>& stops, double t, double smoothness) {
    if (t <= stops.front().location) return stops.front().value;
    if (t >= stops.back().location) return stops.back().value;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const Stop& a = stops[i - 1];
        const Stop& b = stops[i];
        if (t > b.location) continue;
        const double span = b.location - a.location;
        const double u = span > 0 ? interpolation((t - a.location) / span, a.midpoint, smoothness) : 1.0;
        std::array<double, 4> mixed{};
        for (int c = 0; c < 4; ++c) mixed[c] = a.value[c] + (b.value[c] - a.value[c]) * u;
        return mixed;
    }
    return stops.back().value;
}

}  // namespace

std::optional<Gradient> readGradient(const PsDescriptor& settings, const QRectF& box) {
    const auto* gradientObject = settings.valueAs<PsObjectValue>("Grad");
    if (!gradientObject) return std::nullopt;
    const PsDescriptor& gradient = gradientObject->descriptor;
    if (const auto* form = gradient.valueAs<PsEnumeratedValue>("GrdF"); form && form->valueId != "CstS")
        return std::nullopt;
    const std::vector<Stop> colours = readStops(gradient, "Clrs", true);
    std::vector<Stop> opacities = readStops(gradient, "Trns", false);
    if (colours.empty()) return std::nullopt;
    if (opacities.empty()) opacities.push_back({0, 0.5, {1, 0, 0, 0}});
    const double smoothness = std::clamp(numberOr(gradient, "Intr", 4096) / 4096.0, 0.0, 1.0);
    Gradient result;
    const auto* reversed = settings.valueAs<PsBooleanValue>("Rvrs");
    result.ramp.resize(kRampSize);
    for (int i = 0; i < kRampSize; ++i) {
        double t = static_cast<double>(i) / (kRampSize - 1);
        if (reversed && reversed->value) t = 1.0 - t;
        const std::array<double, 4> rgb = sampleStops(colours, t, smoothness);
        const double alpha = sampleStops(opacities, t, smoothness)[0];
        result.ramp[i] =
            qPremultiply(qRgba(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]), channel(alpha)));
    }
    if (const auto* type = settings.valueAs<PsEnumeratedValue>("Type")) {
        if (type->valueId == "Rdl ") result.shape = GradientShape::radial;
        if (type->valueId == "Angl") result.shape = GradientShape::angle;
        if (type->valueId == "Rflc") result.shape = GradientShape::reflected;
        if (type->valueId == "Dmnd") result.shape = GradientShape::diamond;
    }
    const double angle = numberOr(settings, "Angl", 90) * std::numbers::pi / 180.0;
    result.direction = QPointF(std::cos(angle), -std::sin(angle));
    result.centre = box.center();
    if (const auto* offset = settings.valueAs<PsObjectValue>("Ofst")) {
        result.centre += QPointF(numberOr(offset->descriptor, "Hrzn", 0) / 100.0 * box.width(),
                                 numberOr(offset->descriptor, "Vrtc", 0) / 100.0 * box.height());
    }
    // The gradient runs along the angle from where that line through the box's centre enters the
    // box to where it leaves it: a gradient at 87 degrees over a wide, low box spans the box's
    // height, not its corners.
    const double dx = std::abs(result.direction.x());
    const double dy = std::abs(result.direction.y());
    const double chord =
        std::min(dx > 1e-9 ? box.width() / dx : INFINITY, dy > 1e-9 ? box.height() / dy : INFINITY);
    const double extent = std::isfinite(chord) ? chord / 2.0 : 0.0;
    result.halfLength = std::max(1e-6, extent * numberOr(settings, "Scl ", 100) / 100.0);
    return result;
}

double gradientPosition(const Gradient& g, QPointF p) {
    const QPointF v = p - g.centre;
    const double along = v.x() * g.direction.x() + v.y() * g.direction.y();
    const double across = -v.x() * g.direction.y() + v.y() * g.direction.x();
    switch (g.shape) {
        case GradientShape::linear:
            return (along + g.halfLength) / (2.0 * g.halfLength);
        case GradientShape::reflected:
            return std::abs(along) / g.halfLength;
        case GradientShape::radial:
            return std::hypot(along, across) / g.halfLength;
        case GradientShape::diamond:
            return (std::abs(along) + std::abs(across)) / g.halfLength;
        case GradientShape::angle: {
            const double turn = std::atan2(-across, along) / (2.0 * std::numbers::pi);
            return turn < 0 ? turn + 1.0 : turn;
        }
    }
    return 0;
}

QRgb gradientColor(const Gradient& gradient, double position) {
    const double t = std::clamp(position, 0.0, 1.0);
    return gradient.ramp[static_cast<std::size_t>(t * (gradient.ramp.size() - 1) + 0.5)];
}

void drawGradient(QImage& picture, const QTransform& toPicture, const Gradient& gradient) {
    const QTransform toDocument = toPicture.inverted();
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            // Photoshop samples its fills at the pixel's corner, not its centre.
            row[x] = gradientColor(gradient, gradientPosition(gradient, toDocument.map(QPointF(x, y))));
        }
    }
}

}  // namespace tessaly
