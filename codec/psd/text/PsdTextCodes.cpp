/*
 * Converts justification and anti-alias settings between the text enumerations and their engine
 * integer codes or descriptor strings. Each mapping is one constant table searched linearly in
 * both directions, so where several entries share a code or a value, table order decides which one
 * wins.
 */
#include "psd/text/PsdTextCodes.h"

#include <utility>

namespace tessaly {

namespace {

using Justification = PsdTextJustification;
using AntiAlias = PsdTextAntiAlias;

// Each table serves both directions: decoding takes the first entry with the code, encoding the
// first entry with the value.
constexpr std::pair<std::int64_t, Justification> kJustifications[] = {
    {0, Justification::left},        {1, Justification::right},        {2, Justification::center},
    {3, Justification::justifyLeft}, {4, Justification::justifyRight}, {5, Justification::justifyCenter},
    {6, Justification::justifyAll},
};

// Three entries share code 4: decoding 4 finds sharp first, while encoding platform or platformLcd
// finds their own entries and writes 4.
constexpr std::pair<std::int64_t, AntiAlias> kEngineAntiAliases[] = {
    {0, AntiAlias::none},  {1, AntiAlias::crisp},    {2, AntiAlias::strong},      {3, AntiAlias::smooth},
    {4, AntiAlias::sharp}, {4, AntiAlias::platform}, {4, AntiAlias::platformLcd},
};

// "antiAliasSharp" precedes "AnSh", so encoding sharp picks it; swapping them would change the
// written value.
constexpr std::pair<std::string_view, AntiAlias> kDescriptorAntiAliases[] = {
    {"Anno", AntiAlias::none},
    {"antiAliasSharp", AntiAlias::sharp},
    {"AnSh", AntiAlias::sharp},
    {"AnCr", AntiAlias::crisp},
    {"AnSt", AntiAlias::strong},
    {"AnSm", AntiAlias::smooth},
    {"antiAliasPlatformGray", AntiAlias::platform},
    {"antiAliasPlatformLCD", AntiAlias::platformLcd},
};

// Key is separate from Code so a string_view table is searched with a string_view argument; the
// linear scan covers at most eight entries.
template <class Code, class Value, std::size_t N, class Key>
std::optional<Value> byCode(const std::pair<Code, Value> (&table)[N], const Key& code) {
    for (const auto& [c, v] : table) {
        if (c == code) return v;
    }
    return std::nullopt;
}

// Every enumerator has an entry, so the search always succeeds.
template <class Code, class Value, std::size_t N>
Code byValue(const std::pair<Code, Value> (&table)[N], Value value) {
    for (const auto& [c, v] : table) {
        if (v == value) return c;
    }
    // A value with no entry falls back to the first entry's code.
    return table[0].first;
}

}  // namespace

std::optional<PsdTextJustification> psdJustificationFromCode(std::int64_t code) {
    return byCode(kJustifications, code);
}

std::int64_t psdJustificationCode(PsdTextJustification justification) {
    return byValue(kJustifications, justification);
}

std::optional<PsdTextAntiAlias> psdAntiAliasFromEngineCode(std::int64_t code) {
    return byCode(kEngineAntiAliases, code);
}

std::int64_t psdEngineAntiAliasCode(PsdTextAntiAlias antiAlias) {
    return byValue(kEngineAntiAliases, antiAlias);
}

std::optional<PsdTextAntiAlias> psdAntiAliasFromDescriptorValue(std::string_view value) {
    return byCode(kDescriptorAntiAliases, value);
}

std::string_view psdDescriptorAntiAliasValue(PsdTextAntiAlias antiAlias) {
    return byValue(kDescriptorAntiAliases, antiAlias);
}

}  // namespace tessaly
