/*
 * Turns a layer's channel samples into 8-bit display pixels and splits RGBA pixels back into
 * planes. For each channel, the PsdLayerPixelReader constructor picks a row source: PackBits rows
 * indexed in the stored bytes and decoded on demand, a raw stored plane used in place, or a whole
 * plane decoded through psdChannelPlane. readRows passes each row as five pointers (colour
 * channels 0..3, transparency at 4) to readRgba or readPremultiplied. These take a direct 8-bit
 * RGB path or go through convertRow. convertRow works in 256-pixel chunks, reduces samples to 8
 * bits and applies the mode's formula or a colour converter.
 */
#include "psd/PsdPixels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "primitives/PsExceptions.h"
#include "primitives/PsPackBitsCodec.h"
#include "primitives/PsText.h"
#include "psd/PsdPlaneDecoder.h"

namespace tessaly {

namespace {

// Samples are reduced to 8 bits in chunks on the stack, so nothing is allocated per row.
constexpr std::size_t kChunk = 256;
// The palette is stored as planes, 256 reds, then 256 greens, then 256 blues, which is how
// writeColors indexes it.
constexpr std::size_t kPaletteSize = 768;

std::string layerLabel(const PsdLayer& layer) {
    return "Layer \"" + utf16ToUtf8(layer.name) + "\"";
}

// Clamps to the largest uint64 instead of wrapping, so a size check against the result fails
// rather than passing on a small wrapped value.
std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

std::uint8_t roundToByte(double x) {
    return static_cast<std::uint8_t>(std::round(x));
}

// v x 255 / 65535 rounded half away from zero, in integers; exact ties cannot occur.
std::uint8_t reduce16(unsigned v) {
    // Equals floor(v x 255 / 65535 + 0.5): v = 129 gives (65790 + 65535) / 131070 = 1, v = 128
    // gives 0, and v = 65535 gives 255. The largest numerator, about 3.3e7, fits in unsigned.
    return static_cast<std::uint8_t>((v * 510 + 65535) / 131070);
}

std::uint8_t reduce32(std::uint32_t bits) {
    const double x = std::bit_cast<float>(bits);
    // NaN and both infinities become 0; finite values outside 0..1 are clamped before scaling.
    if (!std::isfinite(x)) return 0;
    return roundToByte(std::clamp(x, 0.0, 1.0) * 255);
}

// Samples x0 .. x0 + count of one row, as 0..255. Bitmap mode inverts: a set bit is black.
void reduceSamples(const std::uint8_t* row, int depth, bool invert, std::size_t x0, std::size_t count,
                   std::uint8_t* out) {
    // Multi-byte samples are big-endian. Every depth other than 8, 16 and 32 takes the 1-bit
    // branch; the constructor admits only 1, 8, 16 and 32.
    switch (depth) {
        case 8:
            std::memcpy(out, row + x0, count);
            break;
        case 16:
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint8_t* p = row + 2 * (x0 + k);
                out[k] = reduce16(unsigned{p[0]} << 8 | p[1]);
            }
            break;
        case 32:
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint8_t* p = row + 4 * (x0 + k);
                out[k] = reduce32(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                  std::uint32_t{p[2]} << 8 | p[3]);
            }
            break;
        default:  // 1-bit, most significant bit first
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t x = x0 + k;
                // For x = 10 this reads byte 1 shifted right by 5. With invert set, as in bitmap
                // mode, a set bit gives 0.
                const bool set = (row[x / 8] >> (7 - x % 8) & 1) != 0;
                out[k] = set != invert ? 255 : 0;
            }
            break;
    }
}

double inverseLabF(double t) {
    // Cubes t above the threshold and follows a straight line below it: the piecewise inverse of
    // the Lab f function.
    return t > 0.20689655172413793 ? t * t * t : (t - 0.13793103448275862) * 0.12841854934601665;
}

std::uint8_t srgb(double v) {
    // NaN takes the power branch, so it stays NaN and maps to 0 below; negative values take the
    // linear branch and clamp to 0.
    const double e =
        (v > 0.0031308 || std::isnan(v)) ? 1.055 * std::pow(v, 0.4166666666666667) - 0.055 : 12.92 * v;
    if (std::isnan(e)) return 0;
    return roundToByte(std::clamp(e, 0.0, 1.0) * 255);
}

// CIE Lab (D50) to sRGB, on 8-bit samples whatever the document depth.
void writeLab(const std::uint8_t* l, const std::uint8_t* a, const std::uint8_t* b, std::size_t count,
              std::uint8_t* out) {
    for (std::size_t k = 0; k < count; ++k, out += 4) {
        // L is scaled from 0..255 to 0..100, and a and b are centred on 128. For example, L = 255
        // with a = b = 128 gives fy = fx = fz = 1, so XYZ is 0.96422, 1, 0.82521. Each matrix row
        // then sums to about 1, which gives white 255, 255, 255.
        const double fy = (static_cast<int>(l[k]) * 100 / 255.0 + 16) / 116;
        const double fx = fy + (static_cast<int>(a[k]) - 128) / 500.0;
        const double fz = fy - (static_cast<int>(b[k]) - 128) / 200.0;
        const double x = inverseLabF(fx) * 0.96422;
        const double y = inverseLabF(fy);
        const double z = inverseLabF(fz) * 0.82521;
        out[0] = srgb(3.1338561 * x - 1.6168667 * y - 0.4906146 * z);
        out[1] = srgb(-0.9787684 * x + 1.9161415 * y + 0.033454 * z);
        out[2] = srgb(0.0719453 * x - 0.2289914 * y + 1.4052427 * z);
    }
}

// The file stores CMYK inverted: 255 is no ink.
void writeCmyk(const std::uint8_t* const* s, std::size_t count, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i, out += 4) {
        const double k = s[3][i] / 255.0;
        // Each colour is its stored sample scaled by K / 255: C = 255 with K = 128 gives 128, and
        // K = 0 gives black whatever the colour. Alpha is left to the caller.
        for (int c = 0; c < 3; ++c) out[c] = roundToByte((s[c][i] / 255.0 * 255) * k);
    }
}

// Writes only the three colour bytes of each 4-byte pixel, and convertRow fills alpha afterwards.
// s holds one 8-bit row per colour channel, at most 4.
void writeColors(PsdColorMode mode, const std::uint8_t* const* s, std::size_t count,
                 const std::uint8_t* palette, std::uint8_t* out) {
    switch (mode) {
        case PsdColorMode::rgb:
            for (std::size_t i = 0; i < count; ++i, out += 4) {
                out[0] = s[0][i];
                out[1] = s[1][i];
                out[2] = s[2][i];
            }
            break;
        case PsdColorMode::indexed:
            for (std::size_t i = 0; i < count; ++i, out += 4) {
                // The index picks one entry from each palette plane; the constructor ensured 768
                // bytes are present, so indexes up to 512 + 255 stay inside.
                out[0] = palette[s[0][i]];
                out[1] = palette[256 + s[0][i]];
                out[2] = palette[512 + s[0][i]];
            }
            break;
        case PsdColorMode::cmyk:
            writeCmyk(s, count, out);
            break;
        case PsdColorMode::lab:
            writeLab(s[0], s[1], s[2], count, out);
            break;
        default:  // bitmap, grayscale, duotone, multichannel: grey from the first channel
            for (std::size_t i = 0; i < count; ++i, out += 4) out[0] = out[1] = out[2] = s[0][i];
            break;
    }
}

// The common case of 8-bit RGB(A): a straight interleave, written once.
void interleaveRgb8(const std::uint8_t* const* rows, std::size_t count, std::uint8_t* out) {
    // rows[3] is not read here. Slot 4 is the transparency row, which is null when the layer has
    // none.
    const std::uint8_t* r = rows[0];
    const std::uint8_t* g = rows[1];
    const std::uint8_t* b = rows[2];
    const std::uint8_t* a = rows[4];
    if (a) {
        for (std::size_t i = 0; i < count; ++i, out += 4) {
            out[0] = r[i];
            out[1] = g[i];
            out[2] = b[i];
            out[3] = a[i];
        }
    } else {
        for (std::size_t i = 0; i < count; ++i, out += 4) {
            out[0] = r[i];
            out[1] = g[i];
            out[2] = b[i];
            out[3] = 255;
        }
    }
}

// c x a / 255 rounded as Qt premultiplies, so a picture made here equals Qt's conversion.
inline std::uint32_t multiplyByAlpha(std::uint32_t c, std::uint32_t a) {
    // Example: c = a = 128 gives t = 16384 and (16384 + 64 + 128) >> 8 = 64, which is 128 x 128 /
    // 255 = 64.25 rounded; c = a = 255 gives 255.
    const std::uint32_t t = c * a;
    return (t + (t >> 8) + 0x80) >> 8;
}

inline std::uint32_t premultiplied(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    // Packs alpha into the top byte and the multiplied colours below it, as 0xAARRGGBB.
    return a << 24 | multiplyByAlpha(r, a) << 16 | multiplyByAlpha(g, a) << 8 | multiplyByAlpha(b, a);
}

void premultiplyRgb8(const std::uint8_t* const* rows, std::size_t count, std::uint32_t* out) {
    const std::uint8_t* r = rows[0];
    const std::uint8_t* g = rows[1];
    const std::uint8_t* b = rows[2];
    const std::uint8_t* a = rows[4];
    if (a) {
        for (std::size_t i = 0; i < count; ++i) out[i] = premultiplied(r[i], g[i], b[i], a[i]);
    } else {
        // Without transparency every pixel is opaque, so the colours are packed without
        // multiplying.
        for (std::size_t i = 0; i < count; ++i)
            out[i] = 0xff000000u | std::uint32_t{r[i]} << 16 | std::uint32_t{g[i]} << 8 | b[i];
    }
}

void premultiplyRgba(const std::uint8_t* rgba, std::size_t count, std::uint32_t* out) {
    for (std::size_t i = 0; i < count; ++i, rgba += 4)
        out[i] = premultiplied(rgba[0], rgba[1], rgba[2], rgba[3]);
}

float readFloat(const std::uint8_t* p) {
    const float x = std::bit_cast<float>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                         std::uint32_t{p[2]} << 8 | p[3]);
    // Non-finite samples become 0 before they reach the converter.
    return std::isfinite(x) ? x : 0.0f;
}

// Colours of a chunk through a colour-managed conversion: 32-bit samples as they are, others
// reduced to 8 bits first.
void convertColors(const PsdColorConverter& converter, const std::uint8_t* const* rows, int depth,
                   int baseCount, std::size_t x0, std::size_t count, std::uint8_t* out) {
    // Float samples skip reduction so the converter sees their full range. count must not exceed
    // kChunk, the size of the stack arrays.
    if (depth == 32) {
        float values[4][kChunk];
        const float* samples[4] = {values[0], values[1], values[2], values[3]};
        for (int c = 0; c < baseCount; ++c) {
            for (std::size_t k = 0; k < count; ++k) values[c][k] = readFloat(rows[c] + 4 * (x0 + k));
        }
        converter.convertFloat(samples, count, out);
        return;
    }
    std::uint8_t reduced[4][kChunk];
    const std::uint8_t* samples[4] = {reduced[0], reduced[1], reduced[2], reduced[3]};
    // invert stays false: the reader never keeps a converter in bitmap mode.
    for (int c = 0; c < baseCount; ++c) reduceSamples(rows[c], depth, false, x0, count, reduced[c]);
    converter.convert8(samples, count, out);
}

// One row of every channel (colours, then alpha at 4 or null) to straight RGBA.
void convertRow(const PsdDocument& document, const PsdColorConverter* converter,
                const std::uint8_t* const* rows, std::size_t width, std::uint8_t* out) {
    const int depth = document.depth;
    const bool invert = document.colorMode == PsdColorMode::bitmap;
    // Capped at 4 to fit the sample arrays; channels past the fourth take no part in the colour.
    const int baseCount = std::min(baseChannelCount(document.colorMode), 4);
    std::uint8_t reduced[5][kChunk];
    const std::uint8_t* samples[4] = {reduced[0], reduced[1], reduced[2], reduced[3]};
    for (std::size_t x0 = 0; x0 < width; x0 += kChunk) {
        const std::size_t count = std::min(kChunk, width - x0);
        // Each chunk writes 4 x count bytes, starting at pixel x0 of the row.
        std::uint8_t* pixel = out + 4 * x0;
        if (converter) {
            convertColors(*converter, rows, depth, baseCount, x0, count, pixel);
        } else {
            for (int c = 0; c < baseCount; ++c) reduceSamples(rows[c], depth, invert, x0, count, reduced[c]);
            writeColors(document.colorMode, samples, count, document.colorModeData.data(), pixel);
        }
        // Alpha is filled last because both colour paths leave the fourth byte alone; without a
        // transparency row it is 255.
        if (rows[4]) reduceSamples(rows[4], depth, false, x0, count, reduced[4]);
        for (std::size_t i = 0; i < count; ++i) pixel[4 * i + 3] = rows[4] ? reduced[4][i] : 255;
    }
}

// Every plane must hold the layer's samples; a short one would be read past its end.
void requirePlaneSize(const PsdLayer& layer, const PsdChannel& channel, const PsBytes& plane,
                      std::uint64_t required) {
    // Compared as unsigned against a product that saturates, so an overflowing requirement fails
    // here rather than passing.
    if (plane.size() < required) {
        throw PsFormatException(layerLabel(layer) + " channel " + std::to_string(channel.id) + " has " +
                                std::to_string(plane.size()) + " bytes; expected " +
                                std::to_string(required));
    }
}

}  // namespace

// The rows of one channel: a whole plane (raw ones read in the file), or PackBits rows left in the
// file and decoded one at a time.
struct PsdLayerPixelReader::ChannelRows {
    // A whole plane with rows rowBytes apart, used when packed is false.
    PsBytes plane;
    // The channel's PackBits bytes as stored; packedRows gives where each row lies within them.
    PsBytes stored;
    std::vector<PsPackBitsCodec::Row> packedRows;
    bool packed = false;

    // Unpacked rows point into the plane. A packed row is decoded into `scratch`, which must hold
    // rowBytes and is overwritten by the next call that uses it.
    const std::uint8_t* row(std::size_t y, std::size_t rowBytes, std::uint8_t* scratch) const {
        if (!packed) return plane.data() + y * rowBytes;
        PsPackBitsCodec::decodeIndexedRow(stored, packedRows[y], {scratch, rowBytes});
        return scratch;
    }
};

// The converter is dropped in bitmap and indexed modes, so their samples always go through
// writeColors.
PsdLayerPixelReader::PsdLayerPixelReader(const PsdDocument& document, const PsdLayer& layer,
                                         const PsdColorConverter* converter)
    : m_document(document),
      m_converter(document.colorMode == PsdColorMode::bitmap || document.colorMode == PsdColorMode::indexed
                      ? nullptr
                      : converter),
      m_width(layer.rectangle.width()),
      m_height(layer.rectangle.height()) {
    const int baseCount = baseChannelCount(document.colorMode);
    const PsdChannel* channels[5] = {};
    for (int id = 0; id < baseCount; ++id) {
        channels[id] = layer.channel(static_cast<std::int16_t>(id));
        if (!channels[id]) {
            throw PsFormatException(layerLabel(layer) + " is missing color channel " + std::to_string(id));
        }
    }
    channels[4] = layer.channel(-1);
    // An empty layer returns here with no channel rows. Its colour channels were already checked,
    // but depth and palette are not.
    if (m_width == 0 || m_height == 0) return;
    const int depth = document.depth;
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32) {
        throw PsFormatException("Unsupported sample depth " + std::to_string(depth));
    }
    // colorModeData must carry the whole palette, because writeColors reads up to offset 512 +
    // 255.
    if (document.colorMode == PsdColorMode::indexed && document.colorModeData.size() < kPaletteSize) {
        throw PsFormatException("Indexed color data must contain a 768-byte palette");
    }
    m_rowBytes = static_cast<std::size_t>(psdRowBytes(depth, m_width));
    // The number of bytes a full plane must hold. It saturates, so a huge height cannot wrap into
    // a small requirement.
    const auto required = saturatingProduct(m_rowBytes, static_cast<std::uint64_t>(m_height));
    for (int c = 0; c < 5; ++c) {
        if (!channels[c]) continue;
        const PsdChannel& channel = *channels[c];
        m_channels[c] = std::make_unique<ChannelRows>();
        ChannelRows& rows = *m_channels[c];
        // Rows can be taken from the stored bytes only when nothing is decoded yet and the channel
        // covers exactly the layer's rectangle, so that row y of the channel is row y of the
        // layer.
        const bool inFileAsLaid = channel.data.empty() && !channel.stored.empty() &&
                                  layer.channelRectangle(channel.id) == layer.rectangle;
        if (inFileAsLaid && channel.compression == PsdCompression::rle) {
            rows.stored = channel.stored;
            // PackBits rows are indexed once here and each is decoded on demand in row(); isLarge
            // is passed on to rowIndex.
            rows.packedRows = PsPackBitsCodec::rowIndex(channel.stored, static_cast<std::int64_t>(m_rowBytes),
                                                        m_height, document.isLarge());
            rows.packed = true;
        } else if (inFileAsLaid && channel.compression == PsdCompression::raw &&
                   channel.stored.size() == required) {
            rows.plane = channel.stored;  // read where it lies in the file
        } else {
            // Every other channel, including one with its own rectangle or another compression, is
            // decoded whole up front.
            rows.plane = psdChannelPlane(document, layer, channel);
            requirePlaneSize(layer, channel, rows.plane, required);
        }
    }
}

PsdLayerPixelReader::~PsdLayerPixelReader() = default;

template <typename WriteRow>
void PsdLayerPixelReader::readRows(std::int64_t first, std::int64_t count, WriteRow&& write) const {
    // Written as first > m_height - count so that first + count cannot overflow. With m_height =
    // 100, first = 90 and count = 20, 90 > 80 and it throws.
    if (first < 0 || count < 0 || first > m_height - count)
        throw std::out_of_range("layer rows out of range");
    // One row of scratch per channel slot, allocated on each call so concurrent calls share
    // nothing; only packed channels write into it.
    std::vector<std::uint8_t> scratch(5 * m_rowBytes);
    for (std::int64_t y = first; y < first + count; ++y) {
        const std::uint8_t* rows[5] = {};
        for (int c = 0; c < 5; ++c) {
            if (m_channels[c])
                rows[c] = m_channels[c]->row(static_cast<std::size_t>(y), m_rowBytes,
                                             scratch.data() + c * m_rowBytes);
        }
        // Rows are numbered from 0 at `first`, so callers place them relative to `out`.
        write(y - first, rows);
    }
}

bool PsdLayerPixelReader::isRgb8() const {
    // The direct path applies only without a converter, where 8-bit RGB samples are already
    // display values.
    return m_document.depth == 8 && m_document.colorMode == PsdColorMode::rgb && !m_converter;
}

void PsdLayerPixelReader::readRgba(std::int64_t first, std::int64_t count, std::uint8_t* out,
                                   std::size_t stride) const {
    const auto width = static_cast<std::size_t>(m_width);
    readRows(first, count, [&](std::int64_t y, const std::uint8_t* const* rows) {
        std::uint8_t* target = out + static_cast<std::size_t>(y) * stride;
        if (isRgb8()) {
            interleaveRgb8(rows, width, target);
        } else {
            convertRow(m_document, m_converter, rows, width, target);
        }
    });
}

void PsdLayerPixelReader::readPremultiplied(std::int64_t first, std::int64_t count, std::uint32_t* out,
                                            std::size_t stride) const {
    const auto width = static_cast<std::size_t>(m_width);
    // The RGBA row buffer is needed only on the conversion path and is sized 0 otherwise.
    std::vector<std::uint8_t> rgba(isRgb8() ? 0 : 4 * width);
    readRows(first, count, [&](std::int64_t y, const std::uint8_t* const* rows) {
        std::uint32_t* target = out + static_cast<std::size_t>(y) * stride;
        if (isRgb8()) {
            premultiplyRgb8(rows, width, target);
        } else {
            convertRow(m_document, m_converter, rows, width, rgba.data());
            premultiplyRgba(rgba.data(), width, target);
        }
    });
}

PsdRgbaImage PsdPixels::decodeLayer(const PsdDocument& document, const PsdLayer& layer) {
    const PsdLayerPixelReader reader(document, layer);
    PsdRgbaImage image{reader.width(), reader.height(), {}};
    // A layer with zero width or height gives an image with empty pixels.
    if (image.width == 0 || image.height == 0) return image;
    // The planes hold width x height samples, so this product fits.
    const auto width = static_cast<std::size_t>(image.width);
    PsByteBuffer pixels(width * static_cast<std::size_t>(image.height) * 4);
    // Rows are packed with no gap, so the stride is width x 4.
    reader.readRgba(0, image.height, pixels.data(), width * 4);
    image.pixels = pixels.freeze();
    return image;
}

std::array<PsBytes, 4> PsdPixels::encodeRgb(const PsdRgbaImage& image) {
    // Negative sizes are refused before the casts to unsigned below.
    if (image.width < 0 || image.height < 0) throw PsWriteException("RGBA image size cannot be negative");
    const std::uint64_t count =
        saturatingProduct(static_cast<std::uint64_t>(image.width), static_cast<std::uint64_t>(image.height));
    // Saturating, so a size whose byte count overflows cannot wrap into a match with the buffer
    // length.
    const std::uint64_t expected = saturatingProduct(count, 4);
    if (image.pixels.size() != expected) {
        throw PsWriteException("RGBA image has " + std::to_string(image.pixels.size()) + " bytes; expected " +
                               std::to_string(expected));
    }
    const auto n = static_cast<std::size_t>(count);
    std::array<PsByteBuffer, 4> planes{PsByteBuffer(n), PsByteBuffer(n), PsByteBuffer(n), PsByteBuffer(n)};
    std::uint8_t* r = planes[0].data();
    std::uint8_t* g = planes[1].data();
    std::uint8_t* b = planes[2].data();
    std::uint8_t* a = planes[3].data();
    const std::uint8_t* in = image.pixels.data();
    // Deinterleaves without touching the colours; alpha is copied to its own plane and not applied
    // to them.
    for (std::size_t i = 0; i < n; ++i, in += 4) {
        r[i] = in[0];
        g[i] = in[1];
        b[i] = in[2];
        a[i] = in[3];
    }
    return {planes[0].freeze(), planes[1].freeze(), planes[2].freeze(), planes[3].freeze()};
}

}  // namespace tessaly
