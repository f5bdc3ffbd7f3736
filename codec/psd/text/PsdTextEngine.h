#pragma once

#include <optional>
#include <string>
#include <string_view>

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

    // The engine data with its first "/Text" string holding `text` (line breaks normalised) and
    // both run-length arrays fitted to the new length; every other byte is kept. Unchanged when
    // there is no such string; a malformed one raises PsMalformedDataError.
    static PsBytes replaceText(const PsBytes& engineData, std::u16string_view text);
    // Complete engine data for the content, written from fixed templates. Never fails.
    static PsBytes encode(const PsdTextContent& content);
};

// The text with every "\r\n", then every remaining "\n", turned into the engine's "\r".
std::u16string withPsdLineBreaks(std::u16string_view text);

}  // namespace tessaly
