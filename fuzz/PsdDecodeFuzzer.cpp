#include <cstddef>
#include <cstdint>
#include <new>

#include "primitives/PsExceptions.h"
#include "psd/PsdCodec.h"

// Any input must decode or be rejected with the codec's exception; the memory budget may
// refuse it as out of memory. Anything else escapes and is reported by libFuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        tessaly::PsdCodec::decode(tessaly::PsBytes::copyOf({data, size}));
    } catch (const tessaly::PsFormatException&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
