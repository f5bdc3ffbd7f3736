#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "primitives/PsBinaryReader.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// Reads a 16-bit code and maps it through one of the model's code tables; an unknown code
// throws "Unsupported <label> <code>" at the offset of the code.
template <typename E>
E readPsdCode(PsBinaryReader& reader, std::string_view label, std::optional<E> (*fromCode)(std::uint32_t)) {
    const std::int64_t offset = reader.absoluteOffset();
    const std::uint16_t code = reader.readUint16();
    const std::optional<E> value = fromCode(code);
    if (!value) {
        throw PsFormatException("Unsupported " + std::string(label) + " " + std::to_string(code), offset,
                                reader.bytes());
    }
    return *value;
}

}  // namespace tessaly
