#include "editor/services/PngRowFilter.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tessaly {

namespace {

using Byte = std::uint8_t;

// The left neighbour is the same channel of the previous pixel.
constexpr std::size_t kPixelBytes = 4;
// Costs are summed in 32 bits per chunk (at most 128 per byte), so any row width is safe.
constexpr std::size_t kCostChunk = std::size_t{1} << 24;

// Predictors of the PNG filter types: `a` is left, `b` above, `c` above-left.
struct NoneFilter {
    static constexpr Byte type = 0;
    static Byte predict(Byte, Byte, Byte) { return 0; }
};
struct SubFilter {
    static constexpr Byte type = 1;
    static Byte predict(Byte a, Byte, Byte) { return a; }
};
struct UpFilter {
    static constexpr Byte type = 2;
    static Byte predict(Byte, Byte b, Byte) { return b; }
};
struct AverageFilter {
    static constexpr Byte type = 3;
    static Byte predict(Byte a, Byte b, Byte) { return static_cast<Byte>((a + b) >> 1); }
};
struct PaethFilter {
    static constexpr Byte type = 4;
    // Branch-free over 16-bit values so the compiler vectorises it.
    static Byte predict(Byte a, Byte b, Byte c) {
        const auto pa = static_cast<std::int16_t>(std::abs(b - c));
        const auto pb = static_cast<std::int16_t>(std::abs(a - c));
        const auto pc = static_cast<std::int16_t>(std::abs(a + b - 2 * c));
        const Byte bc = pb <= pc ? b : c;
        return pa <= pb && pa <= pc ? a : bc;
    }
};

// |v| of the residual read as a signed byte.
inline std::uint32_t magnitude(Byte v) {
    return v < 128 ? v : 256u - v;
}

template <class Filter>
Byte residual(const Byte* row, const Byte* previous, std::size_t i) {
    return static_cast<Byte>(row[i] -
                             Filter::predict(row[i - kPixelBytes], previous[i], previous[i - kPixelBytes]));
}

// The first pixel has no left neighbour: a and c are zero.
template <class Filter>
Byte firstPixelResidual(const Byte* row, const Byte* previous, std::size_t i) {
    return static_cast<Byte>(row[i] - Filter::predict(0, previous[i], 0));
}

template <class Filter>
std::uint64_t cost(const Byte* row, const Byte* previous, std::size_t rowBytes) {
    const std::size_t head = std::min(rowBytes, kPixelBytes);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < head; ++i) total += magnitude(firstPixelResidual<Filter>(row, previous, i));
    for (std::size_t start = head; start < rowBytes; start += kCostChunk) {
        const std::size_t end = std::min(rowBytes, start + kCostChunk);
        std::uint32_t sum = 0;
        for (std::size_t i = start; i < end; ++i) sum += magnitude(residual<Filter>(row, previous, i));
        total += sum;
    }
    return total;
}

template <class Filter>
void apply(const Byte* row, const Byte* previous, std::size_t rowBytes, Byte* out) {
    const std::size_t head = std::min(rowBytes, kPixelBytes);
    *out++ = Filter::type;
    for (std::size_t i = 0; i < head; ++i) out[i] = firstPixelResidual<Filter>(row, previous, i);
    for (std::size_t i = head; i < rowBytes; ++i) out[i] = residual<Filter>(row, previous, i);
}

}  // namespace

void filterRgbaRow(const Byte* row, const Byte* previous, std::size_t rowBytes, Byte* out) {
    const std::array<std::uint64_t, 5> costs = {
        cost<NoneFilter>(row, previous, rowBytes), cost<SubFilter>(row, previous, rowBytes),
        cost<UpFilter>(row, previous, rowBytes), cost<AverageFilter>(row, previous, rowBytes),
        cost<PaethFilter>(row, previous, rowBytes)};
    // Ties go to the simpler filter, the first in type order.
    switch (std::min_element(costs.begin(), costs.end()) - costs.begin()) {
        case 0:
            return apply<NoneFilter>(row, previous, rowBytes, out);
        case 1:
            return apply<SubFilter>(row, previous, rowBytes, out);
        case 2:
            return apply<UpFilter>(row, previous, rowBytes, out);
        case 3:
            return apply<AverageFilter>(row, previous, rowBytes, out);
        default:
            return apply<PaethFilter>(row, previous, rowBytes, out);
    }
}

}  // namespace tessaly
