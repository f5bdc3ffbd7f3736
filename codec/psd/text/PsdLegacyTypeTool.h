#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// The Photoshop 5 "tySh" text block. It is only validated: a layer that carries one counts as a
// text layer, but its text is never decoded into content or rewritten.

struct PsdLegacyTextFace {
    std::uint16_t mark = 0;
    std::uint32_t fontType = 0;
    std::string fontName;
    std::string familyName;
    std::string styleName;
    std::uint16_t script = 0;
    std::vector<std::uint32_t> designAxes;

    bool operator==(const PsdLegacyTextFace&) const = default;
};

struct PsdLegacyTextStyle {
    std::uint16_t mark = 0;
    std::uint16_t faceMark = 0;
    std::uint32_t size = 0;
    std::uint32_t tracking = 0;
    std::uint32_t kerning = 0;
    std::uint32_t leading = 0;
    std::uint32_t baseShift = 0;
    std::uint8_t autoKern = 0;
    std::uint8_t extra = 0;
    std::uint8_t rotate = 0;

    bool operator==(const PsdLegacyTextStyle&) const = default;
};

struct PsdLegacyTextLine {
    std::uint32_t characterCount = 0;
    std::uint16_t orientation = 0;
    std::uint16_t alignment = 0;
    std::uint16_t actualCharacter = 0;
    std::uint16_t style = 0;

    bool operator==(const PsdLegacyTextLine&) const = default;
};

struct PsdLegacyTypeTool {
    std::vector<PsdLegacyTextFace> faces;
    std::vector<PsdLegacyTextStyle> styles;
    std::vector<PsdLegacyTextLine> lines;
    // Everything after the anti-alias flag.
    PsBytes rest;

    bool operator==(const PsdLegacyTypeTool&) const = default;
};

class PsdLegacyTypeToolCodec {
public:
    // Raises PsFormatException on truncation and PsMalformedDataError for a count beyond the payload.
    static PsdLegacyTypeTool decode(const PsBytes& payload);
    // No value for malformed data; other failures pass through.
    static std::optional<PsdLegacyTypeTool> tryDecode(const PsBytes& payload);
};

// The layer's last "tySh" block, validated; none when it is absent or malformed.
std::optional<PsdLegacyTypeTool> psdLegacyTypeTool(const PsdLayer& layer);

}  // namespace tessaly
