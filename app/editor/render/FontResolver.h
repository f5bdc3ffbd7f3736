#pragma once

#include <optional>

#include <QString>

#include "editor/model/TextStyleOverrides.h"

namespace tessaly {

// The family that draws a document's font name, with the weight and slant the name spells out.
struct ResolvedFont {
    QString family;
    // The name as asked for, trimmed; empty when there was none.
    QString requestedName;
    // True when the name was found in the alias table.
    bool matched = false;
    // 100 to 900; none when the name says nothing about weight.
    std::optional<int> weight;
    // Italic when the name says so, else none.
    std::optional<TextFontStyle> style;

    bool operator==(const ResolvedFont&) const = default;
};

// Maps a document's PostScript-style font name (such as "Arial-BoldMT") to an installed family.
// Unknown names fall back to "Microsoft YaHei UI", unless they look like a family name themselves
// (a space and no hyphen).
ResolvedFont resolveFont(const std::optional<QString>& name);

}  // namespace tessaly
