// Decodes arbitrary bytes as an action descriptor. Whatever decodes must encode back to the
// bytes it was decoded from; the one permitted difference is a boolean stored as a byte above 1,
// which reads as true and is written as 1.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "primitives/PsDescriptorCodec.h"

using namespace tessaly;

namespace {

[[noreturn]] void fault(const char* what, std::size_t at) {
    std::fprintf(stderr, "%s at byte %zu\n", what, at);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PsBytes input = PsBytes::copyOf({data, size});
    PsDescriptorPrefix decoded;
    try {
        decoded = PsDescriptorCodec::decodePrefix(input);
    } catch (const PsFormatException&) {
        return 0;
    }
    const PsBytes encoded = PsDescriptorCodec::encode(decoded.descriptor);
    if (static_cast<std::int64_t>(encoded.size()) != decoded.length)
        fault("encoded length differs", encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != data[i] && !(encoded[i] == 1 && data[i] > 1)) fault("encoded byte differs", i);
    }
    // The normalised form is a fixed point.
    if (PsDescriptorCodec::encode(PsDescriptorCodec::decodePrefix(encoded).descriptor) != encoded) {
        fault("re-encoding is not stable", 0);
    }
    return 0;
}
