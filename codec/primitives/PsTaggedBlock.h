#pragma once

#include <string>
#include <string_view>

#include "primitives/PsBytes.h"

namespace tessaly {

// One tagged block (additional layer information) as read and as written back.
struct PsTaggedBlock {
    std::string key;
    std::string signature = "8BIM";
    PsBytes data;

    bool operator==(const PsTaggedBlock&) const = default;
};

// The two signatures a tagged block may carry.
constexpr bool isPsTaggedBlockSignature(std::string_view text) {
    return text == "8BIM" || text == "8B64";
}

}  // namespace tessaly
