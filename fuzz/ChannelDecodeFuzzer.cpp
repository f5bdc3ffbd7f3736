// Stored channel bytes of any method, depth and geometry: decoding must either produce a
// plane of exactly the geometry's size or throw the codec's format error naming a byte of the
// stored bytes, counted from where they lie in the file.
#include <cstdint>
#include <cstdlib>

#include "primitives/PsExceptions.h"
#include "psd/PsdChannelCompression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessaly;
    if (size < 4) return 0;
    const auto compression = static_cast<PsdCompression>(data[0] % 4);
    const int depths[] = {1, 8, 16, 32};
    const int depth = depths[data[1] % 4];
    const std::int64_t width = data[2] % 64;
    const std::int64_t height = data[3] % 16;
    const bool large = (data[1] & 0x80) != 0;
    const PsBytes stored = PsBytes::copyOf({data + 4, size - 4});
    constexpr std::int64_t kOffset = 1000;
    try {
        const PsBytes plane =
            decodePsdChannel(compression, depth, height, 1 << 20, stored, large, width, kOffset);
        if (static_cast<std::int64_t>(plane.size()) != height * psdRowBytes(depth, width)) std::abort();
        const int channels = 1 + data[2] % 3;
        decodePsdMergedImage(channels, compression, depth, height, 1 << 20, stored, large, width, kOffset);
    } catch (const PsFormatException& e) {
        const auto end = kOffset + static_cast<std::int64_t>(stored.size());
        if (!e.offset() || *e.offset() < kOffset || *e.offset() > end) std::abort();
    }
    return 0;
}
