#pragma once

#include <optional>
#include <string>

#include "primitives/PsBytes.h"
#include "psd/text/PsdTextContent.h"

namespace tessaly {

// Reads the text engine data of a type tool into its content.
struct PsdTextEngine {
    // `antiAlias` is the descriptor's setting; `fallbackAntiAlias` applies when neither it nor the
    // engine data gives one. Missing or malformed engine data gives the fallback content: the
    // descriptor text as given, without runs or paragraphs. Only failures other than malformed
    // data (such as running out of memory) are raised.
    static PsdTextContent decode(const std::optional<PsBytes>& engineData,
                                 std::optional<PsdTextAntiAlias> antiAlias,
                                 PsdTextAntiAlias fallbackAntiAlias, const std::u16string& text,
                                 PsdTextGridding gridding, PsdTextOrientation orientation);
};

}  // namespace tessaly
