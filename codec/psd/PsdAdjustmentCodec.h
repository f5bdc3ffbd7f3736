#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "primitives/PsBytes.h"
#include "primitives/PsDescriptor.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// The settings of adjustment and fill layers, one tagged-block key per type.
enum class PsdAdjustmentType {
    solidColor,
    gradientFill,
    patternFill,
    brightnessContrast,
    levels,
    curves,
    exposure,
    vibrance,
    legacyHueSaturation,
    hueSaturation,
    colorBalance,
    blackAndWhite,
    photoFilter,
    channelMixer,
    colorLookup,
    invert,
    posterize,
    threshold,
    gradientMap,
    selectiveColor
};

// One table of (type, key, name) serves all three lookups.
std::string_view psdName(PsdAdjustmentType type);
std::string_view psdAdjustmentKey(PsdAdjustmentType type);
std::optional<PsdAdjustmentType> psdAdjustmentTypeFromKey(std::string_view key);

// Settings kept as stored: unknown layouts, and layouts that failed their check.
struct PsdRawAdjustment {
    PsBytes data;
    bool operator==(const PsdRawAdjustment&) const = default;
};

struct PsdDescriptorAdjustment {
    std::uint32_t version = 16;
    PsDescriptor descriptor;
    PsBytes trailing;  // the bytes after the descriptor
    bool operator==(const PsdDescriptorAdjustment&) const = default;
};

// Posterize or threshold: one 16-bit level.
class PsdSingleValueAdjustment {
public:
    // Throws std::invalid_argument for any other type.
    explicit PsdSingleValueAdjustment(PsdAdjustmentType type);
    PsdAdjustmentType type() const { return m_type; }
    bool operator==(const PsdSingleValueAdjustment&) const = default;

private:
    PsdAdjustmentType m_type;
};

// Kinds whose layout is checked but whose settings nothing reads.
struct PsdBrightnessContrastAdjustment {};
struct PsdLevelsAdjustment {};
struct PsdCurvesAdjustment {};
struct PsdExposureAdjustment {};
struct PsdHueSaturationAdjustment {};
struct PsdColorBalanceAdjustment {};
struct PsdPhotoFilterAdjustment {};
struct PsdChannelMixerAdjustment {};
struct PsdInvertAdjustment {};
struct PsdSelectiveColorAdjustment {};

using PsdAdjustmentKind =
    std::variant<PsdRawAdjustment, PsdDescriptorAdjustment, PsdSingleValueAdjustment,
                 PsdBrightnessContrastAdjustment, PsdLevelsAdjustment, PsdCurvesAdjustment,
                 PsdExposureAdjustment, PsdHueSaturationAdjustment, PsdColorBalanceAdjustment,
                 PsdPhotoFilterAdjustment, PsdChannelMixerAdjustment, PsdInvertAdjustment,
                 PsdSelectiveColorAdjustment>;

struct PsdAdjustment {
    PsdAdjustmentType type;
    PsdAdjustmentKind kind;
};

class PsdAdjustmentCodec {
public:
    // Reads the block of an adjustment key by its layout; a block that fails its layout check
    // is still an adjustment, of the raw kind. An unknown key throws PsFormatException.
    static PsdAdjustment decode(const PsBytes& data, std::string_view key);
    // As decode, or nothing when decoding fails in any way.
    static std::optional<PsdAdjustment> tryDecode(const PsBytes& data, std::string_view key) noexcept;
};

// The adjustment of the last tagged block with an adjustment key, or nothing.
std::optional<PsdAdjustment> psdLayerAdjustment(const PsdLayer& layer);

}  // namespace tessaly
