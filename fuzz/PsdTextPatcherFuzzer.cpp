// The in-place text patcher over hostile files: it must patch or fail with the codec's
// exceptions. When the file decodes and the patch applies, the result must decode as well and
// the patched layer must hold the new payload, whatever lengths had to move.
#include <cstddef>
#include <cstdint>
#include <new>

#include "primitives/PsExceptions.h"
#include "psd/PsdCodec.h"
#include "psd/PsdTextPatcher.h"

using namespace tessaly;

namespace {

// The first byte picks the layer, the second the payload length; the rest is the file.
constexpr std::size_t kControlBytes = 2;

bool holdsPayload(const PsBytes& output, const PsdTextPatch& patch) {
    PsdDocument patched;
    try {
        patched = PsdCodec::decode(output);
    } catch (const PsFormatException&) {
        return false;
    }
    const auto index = static_cast<std::size_t>(patch.layerIndex);
    if (index >= patched.layers.size()) return false;
    const PsdTaggedBlock* block = patched.layers[index].taggedBlock("TySh");
    return block && block->data == patch.payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kControlBytes) return 0;
    PsByteBuffer payload(data[1]);
    for (std::size_t i = 0; i < payload.size(); ++i) payload.data()[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const PsdTextPatch patch{data[0] % 8, payload.freeze()};
    const PsBytes file = PsBytes::copyOf({data + kControlBytes, size - kControlBytes});
    try {
        const PsBytes output = patchPsdTextLayers(file, {&patch, 1});
        try {
            PsdCodec::decode(file);
        } catch (const PsFormatException&) {
            return 0;  // nothing to hold the result against
        }
        if (!holdsPayload(output, patch)) __builtin_trap();
    } catch (const PsWriteException&) {
    } catch (const PsFormatException&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
