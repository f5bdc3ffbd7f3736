#include "editor/services/StraightRgba.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QImage>

#include "editor/services/PngExport.h"

namespace tessaly {

namespace {

// Rows are converted a strip at a time, so no second picture of the full size is ever made.
constexpr std::size_t kStripBytes = std::size_t{1} << 20;

void copyRows(const QImage& from, int firstRow, int rowCount, std::uint8_t* out) {
    const std::size_t rowBytes = static_cast<std::size_t>(from.width()) * 4;
    for (int y = 0; y < rowCount; ++y)
        std::memcpy(out + y * rowBytes, from.constScanLine(firstRow + y), rowBytes);
}

// ceil(2^32 / a): (x * k) >> 32 is x / a, exactly, for every x below 2^16.
constexpr std::array<std::uint64_t, 256> kReciprocals = [] {
    std::array<std::uint64_t, 256> reciprocals{};
    for (std::uint64_t a = 1; a < 256; ++a) reciprocals[a] = ((std::uint64_t{1} << 32) + a - 1) / a;
    return reciprocals;
}();

// The straight value of premultiplied `c` at alpha `a` (1 to 255), rounded to nearest.
inline std::uint8_t unpremultiplied(std::uint32_t c, std::uint32_t a) {
    const std::uint64_t scaled = std::uint64_t{std::min(c, a)} * 255 + a / 2;
    return static_cast<std::uint8_t>((scaled * kReciprocals[a]) >> 32);
}

inline void unpremultiplyPixel(std::uint32_t argb, std::uint8_t* out) {
    const std::uint32_t a = argb >> 24;
    if (a == 255) {
        out[0] = static_cast<std::uint8_t>(argb >> 16);
        out[1] = static_cast<std::uint8_t>(argb >> 8);
        out[2] = static_cast<std::uint8_t>(argb);
        out[3] = 255;
    } else if (a == 0) {
        std::memset(out, 0, 4);
    } else {
        out[0] = unpremultiplied((argb >> 16) & 0xFF, a);
        out[1] = unpremultiplied((argb >> 8) & 0xFF, a);
        out[2] = unpremultiplied(argb & 0xFF, a);
        out[3] = static_cast<std::uint8_t>(a);
    }
}

// Exact, unlike Qt's conversion, whose rounding depends on the processor's approximate
// reciprocal: the same picture gives the same file on every machine. Opaque and clear pixels,
// nearly all of a poster, go four at a time.
void unpremultiplyRow(const std::uint32_t* in, int width, std::uint8_t* out) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i greenAndAlpha = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; x + 4 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i alphas = _mm_and_si128(pixels, alpha);
        __m128i rgba;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, alpha)) == 0xFFFF) {
            // Red and blue trade places: 0xAARRGGBB becomes the bytes R, G, B, A.
            rgba = _mm_or_si128(_mm_and_si128(pixels, greenAndAlpha),
                                _mm_or_si128(_mm_and_si128(_mm_srli_epi32(pixels, 16), low),
                                             _mm_slli_epi32(_mm_and_si128(pixels, low), 16)));
        } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, _mm_setzero_si128())) == 0xFFFF) {
            rgba = _mm_setzero_si128();
        } else {
            for (int i = 0; i < 4; ++i) unpremultiplyPixel(in[x + i], out + (x + i) * 4);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), rgba);
    }
#endif
    for (; x < width; ++x) unpremultiplyPixel(in[x], out + x * 4);
}

}  // namespace

bool readStraightRgbaRows(const QImage& picture, int firstRow, int rowCount, std::uint8_t* out) {
    if (picture.format() == QImage::Format_RGBA8888) {
        copyRows(picture, firstRow, rowCount, out);
        return true;
    }
    if (picture.format() == QImage::Format_ARGB32_Premultiplied) {
        const std::size_t rowBytes = static_cast<std::size_t>(picture.width()) * 4;
        for (int y = 0; y < rowCount; ++y) {
            unpremultiplyRow(reinterpret_cast<const std::uint32_t*>(picture.constScanLine(firstRow + y)),
                             picture.width(), out + y * rowBytes);
        }
        return true;
    }
    // A read-only view of the strip, then Qt's own conversion (unpremultiplying where needed).
    QImage strip(picture.constScanLine(firstRow), picture.width(), rowCount, picture.bytesPerLine(),
                 picture.format());
    if (picture.colorCount() > 0) strip.setColorTable(picture.colorTable());
    const QImage converted = strip.convertToFormat(QImage::Format_RGBA8888);
    if (converted.isNull()) return false;
    copyRows(converted, 0, rowCount, out);
    return true;
}

PsdRgbaImage imageToStraightRgba(const QImage& picture) {
    const QString failure = QStringLiteral("读取渲染结果像素失败。");
    if (picture.isNull()) throw PngExportException(failure);
    const int width = picture.width();
    const int height = picture.height();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    try {
        PsByteBuffer pixels(rowBytes * static_cast<std::size_t>(height));
        const int stripRows = static_cast<int>(std::max<std::size_t>(1, kStripBytes / rowBytes));
        for (int y = 0; y < height; y += stripRows) {
            const int rows = std::min(stripRows, height - y);
            if (!readStraightRgbaRows(picture, y, rows, pixels.data() + y * rowBytes)) {
                throw PngExportException(failure);
            }
        }
        return PsdRgbaImage{width, height, pixels.freeze()};
    } catch (const std::bad_alloc&) {
        throw PngExportException(failure, std::current_exception());
    }
}

}  // namespace tessaly
