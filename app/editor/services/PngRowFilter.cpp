#include "editor/services/PngRowFilter.h"

#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessaly {

namespace {

using Byte = std::uint8_t;

// The left neighbour is the same channel of the previous pixel.
constexpr std::size_t kPixelBytes = 4;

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

#if !defined(__SSE2__)
// Costs are summed in 32 bits per chunk (at most 128 per byte), so any row width is safe.
constexpr std::size_t kCostChunk = std::size_t{1} << 24;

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
#endif

using Costs = std::array<std::uint64_t, 5>;

#if defined(__SSE2__)
// |v| of each residual byte read as signed: the smaller of v and -v.
inline __m128i magnitudes(__m128i v) {
    return _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v));
}

inline __m128i select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

inline __m128i abs16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// PaethFilter::predict on eight 16-bit lanes.
inline __m128i paeth16(__m128i a, __m128i b, __m128i c) {
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(bc);
    const __m128i pb = abs16(ac);
    const __m128i pc = abs16(_mm_add_epi16(bc, ac));
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    return select(notA, select(_mm_cmpgt_epi16(pb, pc), c, b), a);
}

inline __m128i paeth8(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low =
        paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i high =
        paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    return _mm_packus_epi16(low, high);
}

// The five filters' costs over bytes [from, ...) in steps of 16, all in one pass; psadbw sums 16
// magnitudes at once. Returns where it stopped, fewer than 16 bytes before the end.
std::size_t addCostsSimd(const Byte* row, const Byte* previous, std::size_t from, std::size_t rowBytes,
                         Costs& costs) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    __m128i sums[5] = {zero, zero, zero, zero, zero};
    std::size_t i = from;
    for (; i + 16 <= rowBytes; i += 16) {
        const auto load = [](const Byte* at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        };
        const __m128i x = load(row + i);
        const __m128i a = load(row + i - kPixelBytes);
        const __m128i b = load(previous + i);
        const __m128i c = load(previous + i - kPixelBytes);
        // The rounded-up average of a and b, less the bit it rounded up by.
        const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        const __m128i residuals[5] = {x, _mm_sub_epi8(x, a), _mm_sub_epi8(x, b), _mm_sub_epi8(x, average),
                                      _mm_sub_epi8(x, paeth8(a, b, c))};
        for (int f = 0; f < 5; ++f)
            sums[f] = _mm_add_epi64(sums[f], _mm_sad_epu8(magnitudes(residuals[f]), zero));
    }
    for (int f = 0; f < 5; ++f) {
        std::uint64_t halves[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums[f]);
        costs[static_cast<std::size_t>(f)] += halves[0] + halves[1];
    }
    return i;
}

template <class Filter>
std::uint64_t tailCost(const Byte* row, const Byte* previous, std::size_t from, std::size_t rowBytes) {
    std::uint64_t total = 0;
    for (std::size_t i = from; i < rowBytes; ++i) total += magnitude(residual<Filter>(row, previous, i));
    return total;
}

Costs filterCosts(const Byte* row, const Byte* previous, std::size_t rowBytes) {
    const std::size_t head = std::min(rowBytes, kPixelBytes);
    Costs costs{};
    for (std::size_t i = 0; i < head; ++i) {
        costs[0] += magnitude(firstPixelResidual<NoneFilter>(row, previous, i));
        costs[1] += magnitude(firstPixelResidual<SubFilter>(row, previous, i));
        costs[2] += magnitude(firstPixelResidual<UpFilter>(row, previous, i));
        costs[3] += magnitude(firstPixelResidual<AverageFilter>(row, previous, i));
        costs[4] += magnitude(firstPixelResidual<PaethFilter>(row, previous, i));
    }
    const std::size_t tail = addCostsSimd(row, previous, head, rowBytes, costs);
    costs[0] += tailCost<NoneFilter>(row, previous, tail, rowBytes);
    costs[1] += tailCost<SubFilter>(row, previous, tail, rowBytes);
    costs[2] += tailCost<UpFilter>(row, previous, tail, rowBytes);
    costs[3] += tailCost<AverageFilter>(row, previous, tail, rowBytes);
    costs[4] += tailCost<PaethFilter>(row, previous, tail, rowBytes);
    return costs;
}
#else
Costs filterCosts(const Byte* row, const Byte* previous, std::size_t rowBytes) {
    return {cost<NoneFilter>(row, previous, rowBytes), cost<SubFilter>(row, previous, rowBytes),
            cost<UpFilter>(row, previous, rowBytes), cost<AverageFilter>(row, previous, rowBytes),
            cost<PaethFilter>(row, previous, rowBytes)};
}
#endif

template <class Filter>
void apply(const Byte* row, const Byte* previous, std::size_t rowBytes, Byte* out) {
    const std::size_t head = std::min(rowBytes, kPixelBytes);
    *out++ = Filter::type;
    for (std::size_t i = 0; i < head; ++i) out[i] = firstPixelResidual<Filter>(row, previous, i);
    for (std::size_t i = head; i < rowBytes; ++i) out[i] = residual<Filter>(row, previous, i);
}

}  // namespace

void filterRgbaRow(const Byte* row, const Byte* previous, std::size_t rowBytes, Byte* out) {
    const Costs costs = filterCosts(row, previous, rowBytes);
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
