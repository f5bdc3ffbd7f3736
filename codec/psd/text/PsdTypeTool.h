#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "primitives/PsBytes.h"
#include "primitives/PsDescriptor.h"
#include "psd/PsdDocument.h"
#include "psd/text/PsdTextContent.h"

namespace tessaly {

struct PsdTextTransform {
    double xx = 1;
    double xy = 0;
    double yx = 0;
    double yy = 1;
    double tx = 0;
    double ty = 0;

    bool operator==(const PsdTextTransform&) const = default;
};

// Stored as 32-bit floats.
struct PsdTextBounds {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    bool operator==(const PsdTextBounds&) const = default;
};

// The "TySh" block of a text layer. Versions, transform, bounds and trailing bytes are carried
// through unchanged; the text lives in the text descriptor.
struct PsdTypeTool {
    std::uint16_t version = 1;
    PsdTextTransform transform;
    std::uint16_t textVersion = 50;
    std::uint32_t textDescriptorVersion = 16;
    PsDescriptor textDescriptor;
    std::uint16_t warpVersion = 1;
    std::uint32_t warpDescriptorVersion = 16;
    PsDescriptor warpDescriptor;
    PsdTextBounds bounds;
    PsBytes trailing;

    // "Txt " without its one trailing U+0000; empty when it is not a string.
    std::u16string text() const;
    // "EngineData" when it holds raw bytes.
    std::optional<PsBytes> engineData() const;
    // Vertical only for an "Ornt" enumeration of "Vrtc".
    PsdTextOrientation orientation() const;
    // Round only for a "textGridding" enumeration of "Rnd ".
    PsdTextGridding gridding() const;
    // "AntA" when it is a known enumeration value.
    std::optional<PsdTextAntiAlias> antiAlias() const;
    // Decodes the engine data again on every call.
    PsdTextContent content() const;

    // A copy carrying `text` ("\n" and "\r\n" become "\r"): "Txt " is replaced and the text is
    // spliced into the engine data, so every style Photoshop stored stays. A malformed engine
    // string raises PsMalformedDataError.
    PsdTypeTool withText(std::u16string_view text) const;
    // A copy whose text settings and engine data are written anew from `content`.
    PsdTypeTool withContent(const PsdTextContent& content) const;

    bool operator==(const PsdTypeTool&) const = default;
};

class PsdTypeToolCodec {
public:
    // Raises PsFormatException on truncation and PsMalformedDataError for a bad descriptor.
    static PsdTypeTool decode(const PsBytes& payload);
    // No value for malformed data; other failures pass through.
    static std::optional<PsdTypeTool> tryDecode(const PsBytes& payload);
    static PsBytes encode(const PsdTypeTool& tool);
};

// The anti-aliasing an "AntA" value names, or none for another value or kind.
std::optional<PsdTextAntiAlias> tryDecodeDescriptorAntiAlias(const PsDescriptorValue* value);

// The layer's last "TySh" block, decoded; none when it is absent or malformed.
std::optional<PsdTypeTool> psdTypeTool(const PsdLayer& layer);
// A copy of the layer whose first "TySh" block (or a new last one) holds `tool`; other type tool
// blocks, legacy ones included, are dropped.
PsdLayer psdWithTypeTool(const PsdLayer& layer, const PsdTypeTool& tool);

}  // namespace tessaly
