/*
 * Connects the inflate and deflate routines to the PSD codec's error types. Decoding writes into a
 * buffer sized by the caller and turns each failing status into PsMalformedDataError. Encoding
 * allocates the worst-case bound, then keeps or copies the result depending on how much of that
 * bound it used.
 */
#include "psd/PsdZlib.h"

#include <string>

#include "primitives/PsExceptions.h"
#include "psd/PsdChannelCompression.h"
#include "psd/PsdDeflate.h"

namespace tessaly {

std::size_t psdZlibDecodeInto(std::span<const std::uint8_t> data, std::span<std::uint8_t> output) {
    const PsdInflateResult result = psdInflate(data, output);
    switch (result.status) {
        case PsdInflateStatus::complete:
            return result.produced;
        case PsdInflateStatus::outputTooSmall:
            throw PsMalformedDataError("the zlib stream inflates to more than " +
                                       std::to_string(output.size()) + " bytes");
        default:
            throw PsMalformedDataError("the zlib stream is corrupt or truncated");
    }
}

PsBytes psdZlibDecode(std::span<const std::uint8_t> data, std::size_t maxOutputBytes) {
    // maxOutputBytes is both the allocation and the ceiling; a stream that inflates to more than
    // this throws instead of growing the buffer.
    PsByteBuffer output(maxOutputBytes);
    const std::size_t produced = psdZlibDecodeInto(data, output.span());
    return output.freeze(produced);
}

PsBytes psdZlibEncode(std::span<const std::uint8_t> data) {
    PsByteBuffer output(psdDeflateBound(data.size()));
    const std::size_t size = psdDeflate(data, output.span());
    // A size of zero means the deflate routine failed even with the worst-case space.
    if (size == 0) throw PsWriteException("zlib compression did not fit its worst-case bound");
    // Compressed planes are often far smaller than the bound: do not keep the slack alive.
    if (2 * size < output.size()) return PsBytes::copyOf(output.span().first(size));
    return output.freeze(size);
}

}  // namespace tessaly
