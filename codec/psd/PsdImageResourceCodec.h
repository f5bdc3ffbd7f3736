#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "primitives/PsBytes.h"
#include "primitives/PsDescriptor.h"
#include "primitives/PsVectorPath.h"

namespace tessaly {

// Typed views of image resource payloads. Kinds whose settings nothing reads carry no values:
// decoding them classifies the resource and checks its layout.

struct PsdThumbnailResource {
    std::uint16_t id = 0;      // 1036, or 1033 for the older BGR form
    std::uint32_t format = 0;  // 0 raw RGB, 1 JPEG
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t widthBytes = 0;  // bytes per scan line of the uncompressed image
    PsBytes data;

    bool operator==(const PsdThumbnailResource&) const = default;
};

struct PsdPathImageResource {
    PsVectorPath path;
    bool operator==(const PsdPathImageResource&) const = default;
};

struct PsdIccProfileResource {
    PsBytes data;
    bool operator==(const PsdIccProfileResource&) const = default;
};

struct PsdTextImageResource {
    std::u16string text;
    bool operator==(const PsdTextImageResource&) const = default;
};

struct PsdBinaryMetadataResource {
    PsBytes data;
    bool operator==(const PsdBinaryMetadataResource&) const = default;
};

struct PsdDescriptorImageResource {
    std::uint32_t version = 16;
    PsDescriptor descriptor;
    PsBytes trailing;  // the bytes after the descriptor
    bool operator==(const PsdDescriptorImageResource&) const = default;
};

// Resource 1050 in its descriptor-based form (versions 7 and 8).
struct PsdSlicesResource {
    std::uint32_t version = 0;
    std::uint32_t descriptorVersion = 16;
    PsDescriptor descriptor;
    PsBytes trailing;
    bool operator==(const PsdSlicesResource&) const = default;
};

struct PsdByteListImageResource {
    PsBytes data;
    bool operator==(const PsdByteListImageResource&) const = default;
};

struct PsdRawImageResource {
    PsBytes data;
    bool operator==(const PsdRawImageResource&) const = default;
};

// Kinds that only classify the resource.
struct Name {};
struct PsdResolutionInfo {};
struct PsdStringListImageResource {};
struct PsdImageResourceColor {};
struct PsdPrintFlags {};
struct PsdHalftoneScreens {};
struct PsdTransferFunctions {};
struct PsdShortImageResource {};
struct PsdIntegerListImageResource {};
struct PsdGridAndGuides {};
struct PsdByteImageResource {};
struct PsdIntegerImageResource {};
struct PsdUrlList {};
struct PsdVersionInfo {};
struct PsdPrintScale {};
struct PsdPixelAspectRatio {};
struct PsdDisplayInfo {};
struct PsdPrintFlagsInfo {};

using PsdImageResourceData =
    std::variant<PsdRawImageResource, PsdThumbnailResource, PsdPathImageResource, PsdIccProfileResource,
                 PsdTextImageResource, PsdBinaryMetadataResource, PsdDescriptorImageResource,
                 PsdSlicesResource, PsdByteListImageResource, PsdResolutionInfo, PsdStringListImageResource,
                 PsdImageResourceColor, PsdPrintFlags, PsdHalftoneScreens, PsdTransferFunctions,
                 PsdShortImageResource, PsdIntegerListImageResource, PsdGridAndGuides, PsdByteImageResource,
                 PsdIntegerImageResource, PsdUrlList, PsdVersionInfo, PsdPrintScale, PsdPixelAspectRatio,
                 PsdDisplayInfo, PsdPrintFlagsInfo>;

class PsdImageResourceCodec {
public:
    // Reads the payload of resource `id` by its kind's layout and requires it to end exactly there.
    static PsdImageResourceData decode(const PsBytes& data, std::uint16_t id);
    // As decode, but any failure yields the whole payload as a raw resource.
    static PsdImageResourceData tryDecode(const PsBytes& data, std::uint16_t id);
};

}  // namespace tessaly
