#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "psd/text/PsdTextContent.h"

namespace tessaly {

// Engine "Justification" codes: 0 left, 1 right, 2 center, 3-6 the justified forms.
std::optional<PsdTextJustification> psdJustificationFromCode(std::int64_t code);
std::int64_t psdJustificationCode(PsdTextJustification justification);

// Engine "AntiAlias" codes: 4 reads as sharp; the platform modes are written as 4 too.
std::optional<PsdTextAntiAlias> psdAntiAliasFromEngineCode(std::int64_t code);
std::int64_t psdEngineAntiAliasCode(PsdTextAntiAlias antiAlias);

// Descriptor "AntA" enumeration values: "AnSh" and "antiAliasSharp" both read as sharp, which is
// written as "antiAliasSharp".
std::optional<PsdTextAntiAlias> psdAntiAliasFromDescriptorValue(std::string_view value);
std::string_view psdDescriptorAntiAliasValue(PsdTextAntiAlias antiAlias);

}  // namespace tessaly
