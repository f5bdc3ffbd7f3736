#include "editor/render/FillLayer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "editor/color/DocumentColor.h"
#include "editor/render/Gradient.h"
#include "editor/render/RenderCanvas.h"
#include "primitives/PsDescriptorCodec.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdAdjustmentCodec.h"

namespace tessaly {

namespace {

// CIE Lab (D50, as Photoshop's Lab) to sRGB through XYZ with the Bradford-adapted matrix.
QColor labColor(double l, double a, double b) {
    const double fy = (l + 16.0) / 116.0;
    const double fx = fy + a / 500.0;
    const double fz = fy - b / 200.0;
    const auto inverse = [](double t) {
        return t > 6.0 / 29.0 ? t * t * t : 3.0 * 36.0 / 841.0 * (t - 4.0 / 29.0);
    };
    const double x = 0.9642 * inverse(fx), y = inverse(fy), z = 0.8249 * inverse(fz);
    const double r = 3.1338561 * x - 1.6168667 * y - 0.4906146 * z;
    const double g = -0.9787684 * x + 1.9161415 * y + 0.0334540 * z;
    const double bl = 0.0719453 * x - 0.2289914 * y + 1.4052427 * z;
    const auto encode = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    };
    return QColor(unitByte(encode(r)), unitByte(encode(g)), unitByte(encode(bl)));
}

// The fill block, or for newer shapes "vscg": the fill's key, a 32-bit version, the descriptor.
std::optional<PsDescriptor> fillSettings(const PsdLayer& layer, PsdAdjustmentType& type) {
    if (const std::optional<PsdAdjustment> adjustment = psdLayerAdjustment(layer)) {
        const auto* settings = std::get_if<PsdDescriptorAdjustment>(&adjustment->kind);
        if (!settings) return std::nullopt;
        type = adjustment->type;
        return settings->descriptor;
    }
    const PsdTaggedBlock* block = layer.taggedBlock("vscg");
    if (!block || block->data.size() <= 8) return std::nullopt;
    const std::string key(block->data.begin(), block->data.begin() + 4);
    const std::optional<PsdAdjustmentType> vscgType = psdAdjustmentTypeFromKey(key);
    if (!vscgType) return std::nullopt;
    try {
        type = *vscgType;
        return PsDescriptorCodec::decodePrefix(block->data.slice(8, block->data.size() - 8)).descriptor;
    } catch (const PsFormatException&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<double> descriptorNumber(const PsDescriptor& descriptor, std::string_view key) {
    const PsDescriptorValue* value = descriptor.value(key);
    if (!value) return std::nullopt;
    if (const auto* d = value->as<PsDoubleValue>()) return d->value;
    if (const auto* u = value->as<PsUnitFloatValue>()) return u->value;
    if (const auto* i = value->as<PsIntegerValue>()) return i->value;
    if (const auto* l = value->as<PsLargeIntegerValue>()) return static_cast<double>(l->value);
    return std::nullopt;
}

double descriptorNumberOr(const PsDescriptor& descriptor, std::string_view key, double fallback) {
    return descriptorNumber(descriptor, key).value_or(fallback);
}

int unitByte(double unit) {
    return static_cast<int>(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0));
}

std::optional<QColor> descriptorColor(const PsDescriptor& color) {
    const std::string& kind = color.classId;
    if (kind == "RGBC") {
        if (const auto red = descriptorNumber(color, "Rd  ")) {
            return QColor(unitByte(*red / 255.0), unitByte(descriptorNumberOr(color, "Grn ", 0) / 255.0),
                          unitByte(descriptorNumberOr(color, "Bl  ", 0) / 255.0));
        }
        return QColor(unitByte(descriptorNumberOr(color, "redFloat", 0)),
                      unitByte(descriptorNumberOr(color, "greenFloat", 0)),
                      unitByte(descriptorNumberOr(color, "blueFloat", 0)));
    }
    if (kind == "HSBC") {
        const double hue = std::fmod(descriptorNumberOr(color, "H   ", 0) / 360.0 + 1.0, 1.0);
        return QColor::fromHsvF(static_cast<float>(hue),
                                static_cast<float>(descriptorNumberOr(color, "Strt", 0) / 100.0),
                                static_cast<float>(descriptorNumberOr(color, "Brgh", 0) / 100.0))
            .toRgb();
    }
    if (kind == "Grsc") {
        const int level = unitByte(1.0 - descriptorNumberOr(color, "Gry ", 0) / 100.0);
        return QColor(level, level, level);
    }
    if (kind == "CMYC") {
        const double k = 1.0 - descriptorNumberOr(color, "Blck", 0) / 100.0;
        return QColor(unitByte((1.0 - descriptorNumberOr(color, "Cyn ", 0) / 100.0) * k),
                      unitByte((1.0 - descriptorNumberOr(color, "Mgnt", 0) / 100.0) * k),
                      unitByte((1.0 - descriptorNumberOr(color, "Ylw ", 0) / 100.0) * k));
    }
    if (kind == "LbCl") {
        return labColor(descriptorNumberOr(color, "Lmnc", 0), descriptorNumberOr(color, "A   ", 0),
                        descriptorNumberOr(color, "B   ", 0));
    }
    return std::nullopt;
}

namespace {

// A 32-bit document's colours are linear light, 0 to 255 in its descriptors; composed in sRGB,
// they go through its profile like its pixels.
std::optional<QColor> linearFillColor(const PsdColorConverter& converter, const PsdDocument& document,
                                      const PsDescriptor& color) {
    const std::optional<QColor> values = descriptorColor(color);
    if (!values) return std::nullopt;
    const bool gray = document.colorMode == PsdColorMode::grayscale;
    const std::array<float, 3> light{static_cast<float>(values->redF()), static_cast<float>(values->greenF()),
                                     static_cast<float>(values->blueF())};
    const std::array<const float*, 3> planes{&light[0], &light[1], &light[2]};
    std::array<std::uint8_t, 4> rgba{};
    converter.convertFloat(planes.data(), 1, rgba.data());
    return gray ? QColor(rgba[0], rgba[0], rgba[0]) : QColor(rgba[0], rgba[1], rgba[2]);
}

// A CMYK document is composed in sRGB: its CMYK fill colours go through its profile like its pixels.
std::optional<QColor> fillColor(const PsdDocument& document, const PsDescriptor& color) {
    const PsdColorConverter* converter = DocumentColor::of(document)->layerConverter();
    if (converter && document.depth == 32 &&
        (document.colorMode == PsdColorMode::rgb || document.colorMode == PsdColorMode::grayscale))
        return linearFillColor(*converter, document, color);
    if (color.classId != "CMYC" || document.colorMode != PsdColorMode::cmyk || !converter)
        return descriptorColor(color);
    // The file's sense: 255 is no ink.
    std::array<std::uint8_t, 4> samples{};
    const char* keys[] = {"Cyn ", "Mgnt", "Ylw ", "Blck"};
    for (int c = 0; c < 4; ++c)
        samples[c] = static_cast<std::uint8_t>(unitByte(1.0 - descriptorNumberOr(color, keys[c], 0) / 100.0));
    const std::uint8_t* planes[4] = {&samples[0], &samples[1], &samples[2], &samples[3]};
    std::array<std::uint8_t, 4> rgba{};
    converter->convert8(planes, 1, rgba.data());
    return QColor(rgba[0], rgba[1], rgba[2]);
}

}  // namespace

bool paintFillLayer(RenderCanvas& canvas, const PsdDocument& document, const PsdLayer& layer,
                    const QRectF& area) {
    PsdAdjustmentType type{};
    const std::optional<PsDescriptor> settings = fillSettings(layer, type);
    if (!settings) return false;
    if (type == PsdAdjustmentType::solidColor) {
        const auto* object = settings->valueAs<PsObjectValue>("Clr ");
        const std::optional<QColor> color = object ? fillColor(document, object->descriptor) : std::nullopt;
        if (!color) return false;
        canvas.fillRect(area, *color);
        return true;
    }
    if (type != PsdAdjustmentType::gradientFill) return false;
    // Aligned with the layer, the gradient spans the layer's bounds; else the document's.
    QRectF box(0, 0, static_cast<double>(document.width), static_cast<double>(document.height));
    const auto* aligned = settings->valueAs<PsBooleanValue>("Algn");
    const PsdRectangle& bounds = layer.rectangle;
    if (aligned && aligned->value && bounds.width() > 0 && bounds.height() > 0) {
        box = QRectF(bounds.left, bounds.top, static_cast<double>(bounds.width()),
                     static_cast<double>(bounds.height()));
    }
    const std::optional<Gradient> gradient = readGradient(*settings, box);
    if (!gradient) return false;
    canvas.save();
    canvas.clipRect(area);
    canvas.drawGenerated(
        [&](QImage& picture, const QTransform& toPicture) { drawGradient(picture, toPicture, *gradient); });
    canvas.restore();
    return true;
}

}  // namespace tessaly
