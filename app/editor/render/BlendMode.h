#pragma once

#include <string_view>

#include <QString>

#include "psd/PsdDocument.h"

namespace tessaly {

// The canvas blend modes: source-over compositing with the separable and non-separable blend
// functions of W3C Compositing and Blending Level 1, and Photoshop's own modes beyond them
// (linear burn and dodge, vivid, linear and pin light, hard mix, subtract, divide, darker and
// lighter colour). `normal` is plain source-over.
enum class BlendMode {
    normal,
    multiply,
    screen,
    overlay,
    darken,
    lighten,
    colorDodge,
    colorBurn,
    hardLight,
    softLight,
    difference,
    exclusion,
    hue,
    saturation,
    color,
    luminosity,
    linearBurn,
    linearDodge,
    vividLight,
    linearLight,
    pinLight,
    hardMix,
    subtract,
    divide,
    darkerColor,
    lighterColor,
};

struct BlendModeResolution {
    BlendMode mode = BlendMode::normal;
    // False when the key has no canvas mode of its own and `mode` stands in for it.
    bool exact = false;

    bool operator==(const BlendModeResolution&) const = default;
};

// The canvas mode of a PSD blend mode key; unknown keys, "pass" included, give an inexact
// source-over.
BlendModeResolution resolveBlendMode(std::string_view key);

// The Chinese name of a key for the layer panel, or the key without its spaces when unknown.
QString blendModeLabel(std::string_view key);

// The key that governs a layer: for a folder record the one in its section divider block,
// where Photoshop keeps "pass" while the record itself says "norm"; else the record's.
std::string_view layerBlendModeKey(const PsdLayer& layer);

}  // namespace tessaly
