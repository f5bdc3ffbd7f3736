#pragma once

#include <cstdint>
#include <optional>

#include "primitives/PsBytes.h"

namespace tessaly {

// The preview picture that Photoshop stores among a document's image resources.
struct PsdThumbnailData {
    bool isJpeg = false;  // format 1; format 0 is raw pixel rows
    bool isBgr = false;   // the older resource 1033, whose raw pixels run B, G, R
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t rowBytes = 0;
    PsBytes data;  // the JPEG file or the raw rows
};

// The thumbnail among the resources of an image resources section (its bytes without the length
// field): the first usable 1036 resource, else the first usable 1033 one. A section that does not
// parse to its end yields nothing, even when a thumbnail came before the fault.
std::optional<PsdThumbnailData> parseEmbeddedThumbnail(const PsBytes& resources);

}  // namespace tessaly
