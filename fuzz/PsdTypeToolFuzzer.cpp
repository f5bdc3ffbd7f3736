// Type tool payloads from hostile bytes: decoding must fail cleanly or give a type tool whose
// encoding decodes and encodes again to the same bytes; the legacy validator must fail cleanly.
// (The first encoding may differ from the input: a boolean stored as 2 is written as 1.)
#include <cstddef>
#include <cstdint>

#include "psd/text/PsdLegacyTypeTool.h"
#include "psd/text/PsdTypeTool.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PsBytes payload = PsBytes::copyOf({data, size});
    PsdLegacyTypeToolCodec::tryDecode(payload);
    const auto tool = PsdTypeToolCodec::tryDecode(payload);
    if (!tool) return 0;
    tool->content();
    const PsBytes encoded = PsdTypeToolCodec::encode(*tool);
    if (!(PsdTypeToolCodec::encode(PsdTypeToolCodec::decode(encoded)) == encoded)) __builtin_trap();
    return 0;
}
